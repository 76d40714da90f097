// Tests of the main sequence's decisions: which of the three paths a caller takes, when a
// new user is logged off after his own view, NOSCAN, and when the menu runs.
#include "voting/door.h"

#include <gtest/gtest.h>

#include "voting/config.h"

namespace voting {
namespace {

VotingConfig config(int new_level, int voting_level, int donation = 15, bool log_off = true) {
  VotingConfig c;
  c.new_user_level = static_cast<std::uint8_t>(new_level);
  c.voting_level = static_cast<std::uint8_t>(voting_level);
  c.donation_level = static_cast<std::uint8_t>(donation);
  c.log_off_new_users = log_off;
  return c;
}

TEST(DoorPathTest, ChosenByTheCallersLevel) {
  struct Case {
    int security;
    DoorPath path;
  };
  const Case cases[] = {
      {-1, DoorPath::kOwnStatus}, {0, DoorPath::kOwnStatus}, {9, DoorPath::kOwnStatus},
      {10, DoorPath::kOwnStatus},  // equal to the new-user level: his own view
      {11, DoorPath::kNothing},   {19, DoorPath::kNothing},  {20, DoorPath::kVoting},
      {255, DoorPath::kVoting},   {300, DoorPath::kVoting},
  };
  const VotingConfig c = config(10, 20);
  for (const Case& k : cases)
    EXPECT_EQ(choose_path(static_cast<std::int16_t>(k.security), c), k.path) << k.security;
}

// A voting level at or below the new-user level: the new user's view wins.
TEST(DoorPathTest, NewUserViewComesFirst) {
  EXPECT_EQ(choose_path(10, config(10, 5)), DoorPath::kOwnStatus);
  EXPECT_EQ(choose_path(11, config(10, 5)), DoorPath::kVoting);
}

TEST(DoorPathTest, NewUserLogoffAfterHisOwnView) {
  struct Case {
    int security_after;
    bool log_off_switch;
    bool logs_off;
    const char* what;
  };
  const Case cases[] = {
      {10, true, true, "still new"},
      {5, true, true, "denied"},
      {15, true, false, "given the donation level"},
      {20, true, false, "accepted above the new-user level"},
      {10, false, false, "switch off"},
  };
  for (const Case& k : cases) {
    VotingConfig c = config(10, 20, 15, k.log_off_switch);
    EXPECT_EQ(logs_off_new_user(static_cast<std::int16_t>(k.security_after), c), k.logs_off)
        << k.what;
  }
  // A donation level at or below the new-user level still keeps him on.
  EXPECT_FALSE(logs_off_new_user(5, config(10, 20, 5)));
}

TEST(DoorPathTest, OnlyTheExactWordNoscanTurnsScanModeOff) {
  EXPECT_FALSE(scan_mode_for("NOSCAN"));
  EXPECT_TRUE(scan_mode_for("noscan"));
  EXPECT_TRUE(scan_mode_for("NOSCANX"));
  EXPECT_TRUE(scan_mode_for("LOCAL"));
  EXPECT_TRUE(scan_mode_for(""));
}

TEST(DoorPathTest, MenuRunsForSomethingToVoteOn) {
  EXPECT_TRUE(runs_menu(true, true, true));
  EXPECT_FALSE(runs_menu(true, false, true));  // scan mode, all voted
  EXPECT_TRUE(runs_menu(true, false, false));  // NOSCAN: the menu anyway
  EXPECT_FALSE(runs_menu(false, false, false));
  EXPECT_FALSE(runs_menu(false, true, true));
}

TEST(DoorPathTest, BannerLinesFitTheirFields) {
  EXPECT_EQ(kBannerLine1.substr(0, 15), "Porchlight v3.0");
  EXPECT_LE(kBannerLine1.size(), 80u);
  EXPECT_LE(kBannerLine2.size(), 80u);
}

}  // namespace
}  // namespace voting
