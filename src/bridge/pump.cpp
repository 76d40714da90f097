// The byte pump of one call: telnet with the caller, CP437 with the board, the caller's
// character set chosen by the door's own rules.
#include "bridge/pump.h"

#include <cstring>

namespace bridge {

namespace {

// Appends `in` with every 255 doubled, a run at a time: the board's screens hold few.
void append_escaped(std::string_view in, std::string& out) {
  while (!in.empty()) {
    const void* iac = std::memchr(in.data(), 0xFF, in.size());
    const std::size_t n =
        iac ? static_cast<std::size_t>(static_cast<const char*>(iac) - in.data()) + 1 : in.size();
    out.append(in.data(), n);
    if (iac) out.push_back('\xff');
    in.remove_prefix(n);
  }
}

}  // namespace

Pump::Pump(std::string_view charset_setting, bool clear_home)
    : charset_setting_(charset_setting), clear_home_(clear_home) {
  choose();
}

std::string Pump::start() {
  std::string out;
  telnet_.start(out);
  return out;
}

void Pump::from_caller(std::string_view raw, std::string& to_board, std::string& to_caller) {
  scratch_.clear();
  const std::string type_before = terminal_.terminal_type;
  telnet_.receive(raw, scratch_, to_caller);
  if (terminal_.terminal_type != type_before) choose();
  // A telnet client sends Enter as CR NUL (or CR LF); a modem caller's board gets CR alone
  // for the first, so the NUL stays here.
  std::string data;
  data.reserve(scratch_.size());
  for (char c : scratch_) {
    if (c == '\0' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = c == '\r';
    data.push_back(c);
  }
  decoder_.feed(terminal_.charset, data, to_board);
}

void Pump::from_board(std::string_view cp437, std::string& to_caller) {
  if (terminal_.charset == platform::Charset::kCp437 && !terminal_.clear_homes) {
    append_escaped(cp437, to_caller);  // the common case, without a copy
    return;
  }
  scratch_.clear();
  platform::encode_for_terminal(terminal_, clear_matched_, cp437, scratch_);
  append_escaped(scratch_, to_caller);
}

bool Pump::renegotiate_for_door(std::string& to_caller) {
  if (terminal_.terminal_type.empty()) return false;       // never on: the door's DO is answered
  to_caller += "\xff\xfe\x18";                             // DONT TERMINAL-TYPE
  if (terminal_.columns > 0) to_caller += "\xff\xfe\x1f";  // DONT NAWS
  terminal_.terminal_type_awaited = true;                  // until its WONT
  return true;
}

void Pump::stop_waiting() { terminal_.terminal_type_awaited = false; }

const char* Pump::charset_word() const {
  return terminal_.charset == platform::Charset::kUtf8 ? "utf8" : "cp437";
}

void Pump::choose() {
  platform::Charset chosen = platform::Charset::kCp437;
  if (!platform::charset_of_word(charset_setting_, chosen) &&
      !platform::charset_of_terminal_type(terminal_.terminal_type, chosen))
    chosen = platform::Charset::kCp437;
  terminal_.charset = chosen;
  terminal_.clear_homes = chosen == platform::Charset::kUtf8 || clear_home_;
}

}  // namespace bridge
