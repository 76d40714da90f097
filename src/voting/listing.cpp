// The roster listing: a boxed table drawn with @X colour codes and the single-line box
// characters of code page 437, one row per new user, the caller's votes ticked.
#include "voting/listing.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "console/output.h"
#include "voting/ballots.h"
#include "voting/roster.h"
#include "voting/text_utils.h"

namespace voting {
namespace {

constexpr char kVertical = '\xb3';    // 179
constexpr char kHorizontal = '\xc4';  // 196
constexpr char kCheckMark = '\xfb';   // 251
constexpr int kColumnWidths[4] = {5, 27, 26, 10};

// A border line: the left corner, the four column runs with their joints, the right corner.
console::Text border(char left, char joint, char right) {
  console::Text line = "@X08";
  line += left;
  for (int i = 0; i < 4; ++i) {
    line.append(repeat_char(kColumnWidths[i], kHorizontal));
    line += i < 3 ? joint : right;
  }
  return line;
}

// A stem as DOS compares it, without regard to case, in one number: its (at most eight)
// characters before the dot, so that a roster of 100,000 entries costs 800 KB to count.
std::uint64_t dos_stem(const NewUserNode* node) {
  const console::PString<9> stem = ballot_stem(node->name_view());
  std::uint64_t key = 0;
  for (char ch : stem.view().substr(0, stem.size() - 1)) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    key = key << 8 | static_cast<unsigned char>(ch);
  }
  return key;
}

}  // namespace

console::Text roster_row(int number, const console::PString<25>& name,
                         const console::PString<24>& city, std::uint16_t times_on) {
  // Ten bytes: the colour codes count, not only the two characters they show.
  const std::string bar = std::string("@X08") + kVertical + "@X07 ";
  console::Text row = pad_right(' ' + number_text(number).str(), 3, ' ');
  row += bar;
  row += pad_right(name, 26, ' ');
  row += bar;
  row += pad_right(city, 25, ' ');
  row += bar;
  // Times on is shown as the signed 16-bit number the field holds.
  row += pad_right(number_text(static_cast<std::int16_t>(times_on)), 9, ' ');
  row += "@X08";
  row += kVertical;
  return row;
}

void show_roster() {
  console::new_line();
  console::display_line(border('\xda', '\xc2', '\xbf'));  // 218 194 191
  console::Text heading;
  heading += kVertical;
  heading += "   @X07# @X08";
  heading += kVertical;
  heading += " @X07User Handle   \x1b[12C@X08";
  heading += kVertical;
  heading += " @X07City / User Note \x1b[8C@X08";
  heading += kVertical;
  heading += " @X07Times On @X08";
  heading += kVertical;
  console::display_line(heading);
  console::display_line(border('\xc3', '\xc5', '\xb4'));  // 195 197 180
  // Which ballot files more than one entry gives: the stems, sorted.
  std::vector<std::uint64_t> stems;
  for (const NewUserNode* node = roster_head(); node != nullptr; node = roster_next(node))
    stems.push_back(dos_stem(node));
  std::sort(stems.begin(), stems.end());
  auto users_of = [&stems](std::uint64_t stem) {
    const auto [from, to] = std::equal_range(stems.begin(), stems.end(), stem);
    return to - from;
  };
  int number = 1;
  bool any_shared = false;
  for (const NewUserNode* node = roster_head(); node != nullptr;
       node = roster_next(node), ++number) {
    const bool shared = users_of(dos_stem(node)) > 1;
    any_shared = any_shared || shared;
    console::display_text(std::string("@X08") + kVertical + (shared ? "@X0E=" : "@X0F "));
    if (node->voted()) {
      console::display_text(std::string("@X08") + kCheckMark + "@X07");
    } else {
      console::display_text(" ");
    }
    // New users chose their names and cities: only their colour codes work.
    console::display_caller_line(roster_row(number, node->name(), node->city(), node->times_on()));
  }
  console::display_line(border('\xc0', '\xc1', '\xd9'));  // 192 193 217
  if (any_shared) console::display_line(kSharedNote);
  console::new_line();
}

}  // namespace voting
