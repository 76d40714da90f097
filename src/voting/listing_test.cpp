// The roster table as a caller with graphics receives it, byte for byte: the borders, the
// heading, the check mark, the number column cut to three, the name and city columns, and
// the times-on count as a signed 16-bit number.
#include "voting/listing.h"

#include <string>

#include "board/board_config.h"
#include "voting/door_files_fixture.h"

namespace voting {
namespace {

std::string sgr(std::string_view params) { return "\x1b[" + std::string(params) + "m"; }
const std::string kGrey = sgr("0;1;30");  // @X08
const std::string kPlain = sgr("0");      // @X07
const std::string kWhite = sgr("0;1");    // @X0F

std::string line(char left, char joint, char right) {
  std::string s = kGrey + left;
  const int widths[] = {5, 27, 26, 10};
  for (int i = 0; i < 4; ++i) s += std::string(widths[i], '\xc4') + (i < 3 ? joint : right);
  return s + "\r\n";
}
const std::string kBar = kGrey + "\xb3" + kPlain + " ";

// A row as sent: the check-mark column, then number, name, city and times on.
std::string row(bool voted, std::string_view number, std::string_view name, std::string_view city,
                std::string_view times_on) {
  std::string s = kGrey + "\xb3" + kWhite + " ";
  s += voted ? kGrey + "\xfb" + kPlain : std::string(" ");
  s += std::string(number) + kBar;
  s += std::string(name) + std::string(26 - name.size(), ' ') + kBar;
  s += std::string(city) + std::string(25 - city.size(), ' ') + kBar;
  s += std::string(times_on) + std::string(9 - times_on.size(), ' ') + kGrey + "\xb3\r\n";
  return s;
}

class ListingTest : public DoorScreenTest {
 protected:
  void SetUp() override {
    DoorScreenTest::SetUp();
    board::session().graphics_on = true;
    board::session().caller_name = "OLD HAND";
    board::board_config().users_path = "USERS";
    voting_config().new_user_level = 10;
  }
  static std::string user(std::string_view name, std::string_view city, std::uint16_t times_on,
                          std::uint8_t level = 10) {
    return users_record(name, level, city, times_on);
  }
};

const std::string kTop = "\r\n" + line('\xda', '\xc2', '\xbf');
const std::string kHeading = "\xb3   " + kPlain + "# " + kGrey + "\xb3 " + kPlain +
                             "User Handle   \x1b[12C" + kGrey + "\xb3 " + kPlain +
                             "City / User Note \x1b[8C" + kGrey + "\xb3 " + kPlain + "Times On " +
                             kGrey + "\xb3\r\n";
const std::string kSeparatorLine = line('\xc3', '\xc5', '\xb4');
const std::string kBottom = line('\xc0', '\xc1', '\xd9') + "\r\n";

TEST_F(ListingTest, TableWithCheckMarksAndCutColumns) {
  const std::string long_name = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25: all but the last position
  fs.write_file("USERS", user(long_name, "FAR AWAY", 40000) + user("SYSOP", "", 9, 110) +
                             user("BOB KRAMER", "FRESNO, CA", 1));
  fs.write_file("BOBKRAME.DAT", ballot("SOMEONE", 1) + ballot("OLD HAND", 0));
  build_roster();
  received();
  show_roster();
  EXPECT_EQ(received(), kTop + kHeading + kSeparatorLine +
                            row(true, " 1 ", "BOB KRAMER", "FRESNO, CA", "1") +
                            row(false, " 2 ", long_name, "FAR AWAY", "-25536") + kBottom);
}

// Entry 7 shows as "  7 " after the mark; from entry 100 on the number loses its last digit.
TEST_F(ListingTest, NumberColumnIsCutToThree) {
  // Names of letters, so that no two share a ballot file.
  auto name = [](int i) {
    return std::string("USER ") + static_cast<char>('A' + i / 26) + static_cast<char>('A' + i % 26);
  };
  std::string users;
  for (int i = 100; i >= 1; --i) users += user(name(i), "", 0);
  fs.write_file("USERS", users);
  build_roster();
  received();
  show_roster();
  const std::string shown = received();
  EXPECT_NE(shown.find(row(false, " 7 ", name(7), "", "0")), std::string::npos);
  EXPECT_NE(shown.find(row(false, " 99", name(99), "", "0")), std::string::npos);
  EXPECT_NE(shown.find(row(false, " 10", name(100), "", "0") + kBottom), std::string::npos);
}

// Without graphics only the box characters and the texts reach the caller.
TEST_F(ListingTest, WithoutGraphicsTheColourCodesAreDropped) {
  board::session().graphics_on = false;
  fs.write_file("USERS", user("ANNIE FULLER", "BANGOR, ME", 2));
  build_roster();
  received();
  show_roster();
  const std::string shown = received();
  EXPECT_EQ(shown.find('\x1b' + std::string("[0")), std::string::npos);
  EXPECT_NE(shown.find("\xb3   1 \xb3 ANNIE FULLER" + std::string(14, ' ') + "\xb3 BANGOR, ME" +
                       std::string(15, ' ') + "\xb3 2" + std::string(8, ' ') + "\xb3\r\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("@X"), std::string::npos);
}

}  // namespace
}  // namespace voting

namespace voting {
namespace {

// Two new users whose names share their first eight letters share a ballot file: both rows
// carry the mark, and the note under the table says what it means.
TEST_F(ListingTest, UsersSharingABallotFileAreMarked) {
  fs.write_file("USERS", user("ANNIE FULLER", "BANGOR, ME", 2) + user("JOHN DOE", "", 1) +
                             user("Annie Fullerton", "", 1));
  build_roster();
  received();
  show_roster();
  const std::string shown = received();
  EXPECT_EQ(count(shown, std::string(kGrey) + "\xb3" + sgr("0;1;33") + "="), 2) << shown;
  EXPECT_NE(shown.find("\xd9\r\n" + sgr("0;1;33") + "=" + kPlain +
                       " shares a ballot file with another new user"),
            std::string::npos);
  fs.write_file("USERS", user("JOHN DOE", "", 1));
  build_roster();
  received();
  show_roster();
  EXPECT_EQ(received().find("shares a ballot file"), std::string::npos);
}

}  // namespace
}  // namespace voting
