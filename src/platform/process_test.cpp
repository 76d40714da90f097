// Ending the process through its hooks, and running programs through COMSPEC or /bin/sh.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"

namespace platform {
namespace {

// The hooks write to stderr because that is the stream a gtest death test matches its pattern
// against.
void first_hook() { std::fputs("first\n", stderr); }
void second_hook() { std::fputs("second\n", stderr); }

TEST(ProcessTest, EndProcessRunsTheHooksNewestFirst) {
  // The statement runs in a child process, so neither the hooks nor the exit reach the test
  // runner; the anchored pattern also fails on a repeated hook or stray output.
  EXPECT_EXIT(
      {
        at_process_end(first_hook);
        at_process_end(second_hook);
        end_process(42);
      },
      ::testing::ExitedWithCode(42), "^second\nfirst\n$");
}

TEST(ProcessTest, RunCommandGivesTheExitStatus) {
  EXPECT_EQ(run_command("", "exit 3"), 3);
  EXPECT_EQ(run_command("", "true"), 0);
  EXPECT_EQ(run_command("/bin/false", "/e:1000 /c DOOR.BAT"), 1);
  // A program that cannot be started gives -1, which no exit status (0 to 255) can equal.
  EXPECT_EQ(run_command("/nonexistent/command.com", "/c x"), -1);
}

TEST(ProcessTest, ComspecArgumentsAreNeverReadByAShell) {
  std::string dir = make_temp_directory();
  ASSERT_FALSE(dir.empty());
  std::string marker = dir + "/MADE";
  // Either the $(...) or the part after the semicolon would create the marker if a shell parsed
  // this string.
  EXPECT_EQ(run_command("/bin/echo", "/c $(touch " + marker + ");touch " + marker), 0);
  EXPECT_FALSE(std::filesystem::exists(marker));
  // Shows that the marker can be created here, so its absence above means something.
  EXPECT_EQ(run_command("", "touch " + marker), 0);  // without COMSPEC the shell runs it
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
