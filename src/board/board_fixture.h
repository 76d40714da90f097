// Test fixtures of the board's modules: fresh fakes for what they reach (environment, clock,
// files, local screen, keyboard, idle, and the caller's line for BoardLineTest) with the
// board's DOS file layer, session, caller file, caller record, configuration and errors reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "board/board_config.h"
#include "board/caller_info.h"
#include "board/dos_files.h"
#include "board/errors.h"
#include "board/session.h"
#include "board/user_record.h"
#include "platform/fake/fake_bios_serial.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_video.h"

namespace board {

// A caller file of `size` bytes: a logged-in caller (MARY JENKINS, record 2) in the first
// 144, then a numbered tail.
inline std::string caller_file(std::size_t size) {
  using namespace caller_offset;
  CallerInfo c;
  for (std::uint8_t& b : c.main) b = ' ';
  c.put_field(kDisplay, 2, "-1");
  c.main[kGraphics] = 'Y';
  c.put_field(kPortSpeed, 5, "38400");
  c.put_field(kConnectSpeed, 5, "14400");
  c.put_u16(kRecordNumber, 2);
  c.put_field(kFirstName, 15, "MARY");
  c.put_field(kLanguage, 4, ".SPA");
  c.put_field(kFullName, 25, "MARY JENKINS");
  c.main[kConference] = 9;
  c.put_u16(kConference16, 999);
  std::string bytes(reinterpret_cast<const char*>(c.main), CallerInfo::kMainSize);
  for (std::size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>(i * 7);
  bytes.resize(size);
  return bytes;
}

// A USERS record of that name and level, not expired, in conference 0.
inline UserRecord test_user(std::string_view name, std::uint8_t level) {
  using namespace user_offset;
  UserRecord r;
  for (std::uint8_t& b : r.bytes) b = ' ';
  r.put_field(kName, 25, name);
  r.bytes[kSecurity] = level;
  r.put_field(kExpireDate, 6, "000000");
  r.bytes[kExpiredLevel] = 5;
  r.bytes[kLastConf] = 0;
  r.put_u16(kConf16, 0);
  return r;
}

// USERS with `count` records, "USER n" at level n.
inline std::string users_file(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) {
    UserRecord r = test_user("USER " + std::to_string(i), static_cast<std::uint8_t>(i));
    bytes.append(reinterpret_cast<const char*>(r.bytes), UserRecord::kSize);
  }
  return bytes;
}

class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_dos_files();
    reset_session();
    reset_caller_info();
    reset_caller_record();
    reset_board_config();
    reset_errors();
  }

  // A caller log line as the file holds it: the text cut or blank-padded to 62 characters,
  // then CR LF.
  static std::string padded(std::string text) {
    text.resize(62, ' ');
    return text + "\r\n";
  }

  platform::ScopedFakeEnvironment env_;
  platform::ScopedFakeClock clock_;
  platform::ScopedFakeFiles files_;
  platform::ScopedFakeVideo video_;
  platform::ScopedFakeKeyboard keyboard_;
  platform::ScopedFakeIdle idle_;
};

// For the modules that also talk to the caller: what he was sent is serial_.sent.
class BoardLineTest : public BoardTest {
 protected:
  platform::ScopedFakeBiosSerial serial_;
};

}  // namespace board
