// Carrier watch, hang-up and off-hook: noticing that the caller's modem has gone, dropping
// DTR when the door ends the call itself, and the modem's off-hook command sequence.  The
// progress traces go to the local screen only.  Owns CarrierState.
#include "line/carrier.h"

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/logoff.h"
#include "board/session.h"
#include "console/output.h"
#include "console/strings.h"
#include "line/local_screen.h"
#include "line/serial.h"

namespace line {

namespace {

constexpr std::uint8_t kLf = 10;
constexpr int kReplyTimeOutSeconds = 5;
constexpr int kMaxOffHookAttempts = 6;

// On a line without a modem, the hang-up waits at most this long for the host's buffers to
// reach the caller, looking this often.  Milliseconds.
constexpr std::int32_t kDrainWaitMs = 5000;
constexpr int kDrainPollMs = 20;

// The speed fields of the caller file are five characters wide.
constexpr int kSpeedWidth = 5;

void local_trace(std::string_view text) { ansi_screen_filter(text); }

}  // namespace

CarrierState& carrier_state() {
  static CarrierState state;
  return state;
}

const console::PString<255>& modem_reply() { return carrier_state().modem_reply; }

void reset_carrier() { carrier_state() = CarrierState{}; }

void check_carrier() {
  CarrierState& cs = carrier_state();
  if (cs.in_check) return;
  cs.in_check = true;
  board::SessionState& s = board::session();
  if (!s.local_caller && !carrier_present()) {
    // Once the call is ending (a logoff under way, the event started, the session closed)
    // the loss is not news.
    if (!s.logoff_pending && !s.event_ran && !s.session_closed) {
      // A carrier that flickers for under a second still ends the call; it is only not
      // reported.  A line without a modem (a socket, a pipe, a pseudo-terminal) that has
      // closed stays closed: there is nothing to wait for.
      if (line_has_modem()) console::wait_ms(1000);
      if (!carrier_present()) board::report_carrier_lost();
    }
    s.logoff_pending = true;
  }
  cs.in_check = false;
}

void drop_carrier() {
  local_trace("Drop Carrier .");
  // Everything queued goes out first, even when the caller had held it with XOFF.
  resume_output();
  serial_drain();
  local_trace(".");
  const bool modem = line_has_modem();
  if (modem) {
    const board::CallerInfo& info = board::caller_info();
    const bool speeds_differ = !board::session().local_caller &&
                               info.field(board::caller_offset::kPortSpeed, kSpeedWidth) !=
                                   info.field(board::caller_offset::kConnectSpeed, kSpeedWidth);
    // A modem between a locked port speed and a slower connection still holds buffered
    // output: give it time to send it.  Milliseconds.
    console::wait_ms(speeds_differ ? 5000 : 100);
  } else {
    // No modem holds anything: wait only until the host's buffers have reached a caller who
    // is still there.
    const std::int32_t start = console::millis_of_day();
    while (carrier_present() && output_pending()) {
      const std::int32_t waited = console::millis_of_day() - start;
      if (waited < 0 || waited >= kDrainWaitMs) break;
      console::give_up_time_slice(kDrainPollMs);
    }
  }
  local_trace(".");
  lower_dtr();
  // A modem takes a moment to hang up; a socket or terminal is closed at once.
  if (modem) console::wait_ms(500);
  local_trace(".  ");
}

void modem_off_hook() {
  if (board::board_config().comm_port == 0 || board::session().local_caller) return;
  CarrierState& cs = carrier_state();
  local_trace("Going Off-Hook ... ");
  int attempts = 0;
  raise_dtr();
  std::string command = board::board_config().offhook_command;
  command += '\r';
  do {
    ++attempts;
    if (serial_char_ready()) read_modem_reply();  // swallow what the modem is saying
    // A DTR pulse: the modem drops any call and returns to command state.
    lower_dtr();
    console::wait_ms(1000);
    raise_dtr();
    console::wait_ms(200);
    if (carrier_present()) return;  // a connection exists: leave it alone
    serial_send("\r");
    // Until five quiet seconds have passed (read_modem_reply gives "?" then).
    do {
      read_modem_reply();
    } while (!cs.modem_reply.empty() && cs.modem_reply.front() != '?');
    serial_send(command);
    // Lines beginning with A are the modem's echo of the command.
    do {
      read_modem_reply();
    } while (cs.modem_reply.front() == 'A');
  } while (!(cs.modem_reply == "OK" || cs.modem_reply.front() == '?' ||
             attempts >= kMaxOffHookAttempts));
  local_trace("\r\n");
}

void read_modem_reply() {
  CarrierState& cs = carrier_state();
  serial_drain();
  const std::int32_t start = console::seconds_of_day();
  cs.modem_reply.clear();
  cs.collecting.clear();
  while (cs.modem_reply.empty()) {
    const std::int32_t now = console::seconds_of_day();
    if (now > start + kReplyTimeOutSeconds || now < start) {
      cs.modem_reply = "?";  // five seconds without a complete line, or midnight passed
    } else if (serial_char_ready()) {
      const std::uint8_t b = serial_receive();
      if (b >= 32 && b <= 126) {
        cs.collecting.push_back(b);
      } else if (b == kLf) {
        // A line of one character (a numeric result code) is no reply.
        if (cs.collecting.size() >= 2) cs.modem_reply = cs.collecting;
        cs.collecting.clear();
      }
    } else {
      console::give_up_time_slice();
    }
  }
  std::string trace = cs.modem_reply.str();
  trace += ' ';
  local_trace(trace);
}

}  // namespace line
