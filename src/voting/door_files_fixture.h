// Test fixture of the voting door's file modules: fresh fakes for the environment, the
// clock, the files (a temporary directory that is the door's current directory) and DOS
// memory, and every module's state reset.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/dos_files.h"
#include "board/record_scanner.h"
#include "board/session.h"
#include "board/user_record.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"
#include "platform/fake/fake_memory.h"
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

}  // namespace voting
