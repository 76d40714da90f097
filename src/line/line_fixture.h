// Test fixture of the caller's line: the fake BIOS serial services (`line`) beside fakes for
// the environment, clock, idle, local screen and keyboard, with the session, the board's
// configuration, the console state, the local screen and the line fresh for each test.
#pragma once

#include "board/board_config.h"
#include "board/session.h"
#include "console/console_state.h"
#include "line/local_screen.h"
#include "line/serial.h"
#include "platform/fake/fake_bios_serial.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_idle.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_video.h"
#include <gtest/gtest.h>

namespace line {

class SerialLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board::reset_session();
    board::reset_board_config();
    console::reset_console_state();
    reset_local_screen();
    reset_serial();
  }
  void TearDown() override {
    reset_serial();
    reset_local_screen();
  }

  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeBiosSerial line;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeIdle idle;
  platform::ScopedFakeVideo video;
  platform::ScopedFakeKeyboard keyboard;
};

}  // namespace line
