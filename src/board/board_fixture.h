// Test fixtures of the board's modules: fresh fakes for what they reach (environment, clock,
// files, local screen, keyboard, idle, and the caller's line for BoardLineTest) with the
// board's DOS file layer, session, caller file, caller record, configuration and errors reset.
#pragma once

#include <string>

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
#include <gtest/gtest.h>

namespace board {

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
