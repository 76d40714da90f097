// Test fixtures of the door's file modules: fresh fakes (environment, clock, files in a
// temporary current directory, DOS memory) with every module reset; for the displays, a
// remote caller without graphics on the fake line, whose keys the test types.
#pragma once

#include <string>
#include <vector>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/control_files.h"
#include "board/dos_files.h"
#include "board/record_scanner.h"
#include "board/session.h"
#include "board/sysop_hooks.h"
#include "board/user_record.h"
#include "console/console_state.h"
#include "console/translate.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/fake/fake_bios_serial.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_memory.h"
#include "platform/fake/fake_video.h"
#include <gtest/gtest.h>
#include "voting/ballots.h"
#include "voting/config.h"
#include "voting/roster.h"

namespace voting {

class DoorFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board::reset_dos_files();
    board::reset_session();
    board::reset_caller_record();
    board::reset_record_scanner();
    reset_voting_config();
    reset_ballots();
    reset_roster();
  }
  void TearDown() override {
    reset_ballots();
    reset_roster();
  }

  // Lines joined with CR LF, the last one ended too.
  static std::string dos_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
  }
  // One 400-byte USERS record: the name, the city, the security level and the times on.
  static std::string users_record(std::string_view name, std::uint8_t level = 10,
                                  std::string_view city = "", std::uint16_t times_on = 0) {
    std::string r(400, ' ');
    r.replace(0, name.size(), name);
    r.replace(25, city.size(), city);
    r[107] = static_cast<char>(level);
    r[108] = static_cast<char>(times_on & 0xFF);
    r[109] = static_cast<char>(times_on >> 8);
    return r;
  }
  // One 257-byte ballot record.
  static std::string ballot(std::string_view voter, std::uint8_t vote) {
    std::string r(257, '\0');
    r[0] = static_cast<char>(voter.size());
    r.replace(1, voter.size(), voter);
    r[256] = static_cast<char>(vote);
    return r;
  }

  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeFiles fs;
  platform::ScopedFakeMemory mem;
};

// A board whose new users are at level 10 in USERS, looked at by the established caller
// OLD TIMER.
class RosterBoardTest : public DoorFilesTest {
 protected:
  void SetUp() override {
    DoorFilesTest::SetUp();
    voting_config().new_user_level = 10;
    board::board_config().users_path = "USERS";
    board::session().caller_name = "OLD TIMER";
  }
};

// A remote caller without graphics (so what he receives is plain text), no more prompts,
// and a keyboard time-out of one minute, so a test that runs out of keys ends rather than
// waits.
class DoorScreenTest : public DoorFilesTest {
 protected:
  void SetUp() override {
    DoorFilesTest::SetUp();
    board::reset_caller_info();
    board::reset_board_config();
    board::control_files().debug_capture = false;
    console::reset_console_state();
    console::reset_translations();
    line::reset_serial();
    line::reset_local_screen();
    board::sysop_hooks() = board::SysopHooks{};
    board::SessionState& ses = board::session();
    ses.local_caller = false;
    ses.graphics_on = false;
    ses.session_mode = 'K';  // no time limit to enforce
    board::board_config().comm_port = 1;
    board::board_config().keyboard_timeout_minutes = 1;
    line::serial_open();
    console::console_state().line_counter = console::kNonStop;
    serial.sent.clear();
  }
  void TearDown() override {
    DoorFilesTest::TearDown();
    console::reset_translations();
  }
  // The voting configuration most screen tests start from: the generic text answers file,
  // the activity log, new users at level 10 and voters from 20, the votes deciding.
  static VotingConfig& text_forms_config() {
    VotingConfig& c = voting_config();
    c.form_format = "TEXT";
    c.answers_path = "ANSWERS.TXT";
    c.log_path = "PORCHLT.LOG";
    c.new_user_level = 10;
    c.voting_level = 20;
    c.votes_decide = true;
    return c;
  }
  // What the caller received since the last call.
  std::string received() {
    std::string out = serial.sent;
    serial.sent.clear();
    return out;
  }
  static int count(const std::string& text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
      ++n;
    return n;
  }

  platform::ScopedFakeIdle idle;
  platform::ScopedFakeKeyboard keyboard;
  platform::ScopedFakeVideo video;
  platform::ScopedFakeBiosSerial serial;
};

}  // namespace voting
