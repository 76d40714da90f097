// The door directory's kept names on fake files (a real temporary directory): found whatever
// their case, kept while the directory's stamp stays, read again when another process
// changes it, and kept right by the door's own creates, deletes and renames.
#include "board/door_directory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "board/dos_files.h"
#include "platform/fake/fake_environment.h"
#include "platform/fake/fake_files.h"

namespace board {
namespace {

namespace fs = std::filesystem;

class DoorDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_dos_files(); }
  void TearDown() override { reset_dos_files(); }
  // The directory's last change an hour back, as on a board whose files came in before
  // this call: its names are then kept for as long as it stays as it is.
  void settle() {
    fs::last_write_time(files_.dir(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  platform::ScopedFakeEnvironment env_;
  platform::ScopedFakeFiles files_;
};

TEST_F(DoorDirectoryTest, NamesAreFoundWhateverTheirCase) {
  files_.write_file("annieful.dat", "");
  files_.write_file("BOBKRAME.DAT", "");
  files_.write_file("A-Long-Host-Name.Text", "");
  for (const char* file : {"Ann~1.dat", "A.B.C", "#0000012.DAT", "nodot"})
    files_.write_file(file, "");
  struct Case {
    const char* name;
    bool there;
  } const cases[] = {
      {"ANNIEFUL.DAT", true},
      {"AnnieFul.Dat", true},
      {"annieful.dat", true},
      {"bobkrame.dat", true},
      {"BOBKRAME.CMT", false},
      {"ANNIEFUL", false},
      {"CAROLDUN.DAT", false},
      {".DAT", false},
      // Longer than 8.3: asked of the disk, as the file layer matches it.
      {"a-long-host-name.text", true},
      // Names kept in the long form (marks beyond the stems' few, a second dot), and
      // short ones that differ only in where the dot is or whether there is one.
      {"ANN~1.DAT", true},
      {"ANN~2.DAT", false},
      {"a.b.c", true},
      {"A.BC", false},
      {"#0000012.DAT", true},
      {"#000001.2DA", false},
      {"NODOT", true},
      {"NODOT.", false},
      {"NO.DOT", false},
  };
  for (const Case& c : cases) EXPECT_EQ(door_directory_has(c.name), c.there) << c.name;
}

TEST_F(DoorDirectoryTest, AnotherProcesssNewFileIsSeenOnceTheDirectoryChanged) {
  files_.write_file("ANNIEFUL.DAT", "");
  settle();
  door_directory_refresh();
  EXPECT_TRUE(door_directory_has("ANNIEFUL.DAT"));
  EXPECT_FALSE(door_directory_has("CAROLDUN.DAT"));

  // Kept while the stamp stays: a file removed behind the door's back with the directory's
  // time put back as it was is still answered from memory.
  const auto stamp = fs::last_write_time(files_.dir());
  fs::remove(files_.path("ANNIEFUL.DAT"));
  fs::last_write_time(files_.dir(), stamp);
  door_directory_refresh();
  EXPECT_TRUE(door_directory_has("ANNIEFUL.DAT")) << "the names were not read again";

  // Another node's vote makes a ballot file: the directory changes, and the next refresh
  // reads it again.
  files_.write_file("caroldun.dat", std::string(257, 'x'));
  EXPECT_FALSE(door_directory_has("CAROLDUN.DAT")) << "no refresh yet";
  door_directory_refresh();
  EXPECT_TRUE(door_directory_has("CAROLDUN.DAT"));
  EXPECT_FALSE(door_directory_has("ANNIEFUL.DAT"));

  // Changed a moment ago: a change in the same tick of the file system's clock could leave
  // the time as it was, so the names are read at every refresh until the change settles.
  files_.write_file("WALTEMER.DAT", "");
  door_directory_refresh();
  const auto fresh = fs::last_write_time(files_.dir());
  fs::remove(files_.path("WALTEMER.DAT"));
  fs::last_write_time(files_.dir(), fresh);
  door_directory_refresh();
  EXPECT_FALSE(door_directory_has("WALTEMER.DAT"));
}

TEST_F(DoorDirectoryTest, TheDoorsOwnChangesKeepItRight) {
  settle();
  door_directory_refresh();
  EXPECT_FALSE(door_directory_has("ANNIEFUL.DAT"));

  // A first vote makes the ballot file; a comment makes the other.
  int h = dos_create_new("AnnieFul.DAT");
  ASSERT_GE(h, 0);
  dos_close(h);
  h = dos_create("ANNIEFUL.CMT");
  ASSERT_GE(h, 0);
  dos_close(h);
  EXPECT_TRUE(door_directory_has("ANNIEFUL.DAT"));
  EXPECT_TRUE(door_directory_has("annieful.cmt"));

  // A name kept in the long form comes and goes as the others do.
  h = dos_create("ANN~1.DAT");
  ASSERT_GE(h, 0);
  dos_close(h);
  EXPECT_TRUE(door_directory_has("ann~1.dat"));
  dos_delete("ANN~1.DAT");
  EXPECT_FALSE(door_directory_has("ANN~1.DAT"));

  // A verdict deletes them.
  dos_delete("ANNIEFUL.DAT");
  dos_delete("ANNIEFUL.CMT");
  EXPECT_FALSE(door_directory_has("ANNIEFUL.DAT"));
  EXPECT_FALSE(door_directory_has("ANNIEFUL.CMT"));

  // A rename and a replace move a name.
  files_.write_file("ONE.TMP", "");
  files_.write_file("TWO.TMP", "");
  settle();
  door_directory_refresh();
  ASSERT_TRUE(dos_rename("ONE.TMP", "ONE.DAT"));
  ASSERT_TRUE(dos_replace("TWO.TMP", "ONE.DAT"));
  EXPECT_FALSE(door_directory_has("ONE.TMP"));
  EXPECT_FALSE(door_directory_has("TWO.TMP"));
  EXPECT_TRUE(door_directory_has("ONE.DAT"));
  // Files elsewhere are none of its business.
  files_.make_dir("SUB");
  h = dos_create("SUB\\X.DAT");
  ASSERT_GE(h, 0);
  dos_close(h);
  EXPECT_FALSE(door_directory_has("X.DAT"));
}

}  // namespace
}  // namespace board
