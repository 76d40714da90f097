// The setup check on boards in the fake files: a complete board passes, each way a sysop gets
// a setup wrong is one finding that says what to do, and the check changes no file.
#include "voting/setup_check.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "voting/door_files_fixture.h"

namespace voting {
namespace {

namespace fs = std::filesystem;

// Each display file stands beside its variant with G added, and together they are the set
// screens() asks for when the donation question is on and the votes decide. A configuration that
// switched on another screen, such as NEWOFF.M, would bring a warning into the complete board
// unless that file were added here.
constexpr const char* kScreens[] = {"NEWSCAN.M",  "NEWSCAN.MG",  "PORCHLT.M", "PORCHLT.MG",
                                    "STATSHDR.M", "STATSHDR.MG", "NEWUSER.M", "NEWUSER.MG",
                                    "DONATE.M",   "DONATE.MG",   "NEWYAE.M",  "NEWYAE.MG",
                                    "NEWNAY.M",   "NEWNAY.MG",   "PROMORE",   "PROMOREG"};

// Holds a setup in memory first and on disk second: SetUp fills dat_ and config_, a test may alter
// them, and write_setup turns them into the two files check_setup reads. A change made to either
// after write_setup has no effect until it is called again.
class SetupCheckTest : public DoorFilesTest {
 protected:
  void SetUp() override {
    DoorFilesTest::SetUp();
    dat_[1] = "*** PCBoard Version 14.5 DAT File ***";
    dat_[29] = "USERS";
    dat_[30] = "CALLER";
    config_ = {"B", "PLQ", "ANSWERS.PLQ", "PORCHLT.LOG", "10", "20", "3", "3", "20", "5", "15",
               "N", "N",   "Y",           "Y",           "N",  "",   "",  "",  "",   ""};
    // The checker only opens this file and closes it again, so blanks will do for its contents.
    // CALLER is left out on purpose of the "not there yet" finding.
    fs.write_file("USERS", std::string(800, ' '));
    fs.write_file("PCBOARD.SYS", std::string(128, ' '));
    fs.write_file("PORCHLT.APP", "Name? *\r\n");
    for (const char* s : kScreens) fs.write_file(s, "screen\r\n");
  }

  void write_setup() {
    std::string text;
    for (int n = 1; n <= 119; ++n) text += dat_[n] + "\r\n";
    fs.write_file("PCBOARD.DAT", text);
    fs.write_file("PORCHLT.CNF", dos_lines(config_));
  }
  std::vector<Finding> check() {
    write_setup();
    return check_setup("PORCHLT.CNF", ".");
  }
  // The one finding that contains `text`, as printed; "" when none does.
  static std::string line_with(const std::vector<Finding>& findings, const std::string& text) {
    std::string found;
    for (const Finding& f : findings) {
      if (f.text.find(text) == std::string::npos) continue;
      // A second match fails the test but does not stop it, so a search text must be narrow enough
      // to fit one finding.
      EXPECT_TRUE(found.empty()) << "two findings with " << text;
      found = findings_text({f});
      // findings_text adds its line of counts even for one finding; cutting at the first line end
      // leaves only the finding itself.
      found = found.substr(0, found.find('\n'));
    }
    return found;
  }
  static int count(const std::vector<Finding>& findings, Severity v) {
    int n = 0;
    for (const Finding& f : findings) n += f.severity == v;
    return n;
  }

  // Every file of the directory with its bytes.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    // Before :: the name fs means the std::filesystem namespace, since that lookup skips
    // variables; before a dot it is the fake files member. Directories are recorded too, so one
    // that the check made would show up as a difference.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(fs.dir()))
      files[e.path().string()] = e.is_regular_file() ? fs.read_file(e.path().string()) : "<dir>";
    return files;
  }

  // Public: the cases of a table arrange the board through a reference to the fixture.
 public:
  platform::ScopedFakeEnvironment env;
  platform::ScopedFakeClock clock;
  platform::ScopedFakeFiles fs;
  platform::ScopedFakeMemory memory;
  platform::ScopedFakeVideo video;
  // Keyed by the line number of PCBOARD.DAT, counting from 1, unlike config_, which counts from 0.
  std::map<int, std::string> dat_;
  std::vector<std::string> config_;
};

TEST_F(SetupCheckTest, ACompleteBoardPassesAndNothingIsChanged) {
  write_setup();
  // Taken after write_setup, so that the fixture's own files are not counted as changes.
  const auto before = snapshot();
  const std::vector<Finding> findings = check_setup("PORCHLT.CNF", ".");
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(video.passed_through, "") << "the local screen is left alone";
  const std::string text = findings_text(findings);
  EXPECT_EQ(check_exit_code(findings), 0) << text;
  EXPECT_EQ(count(findings, Severity::kWarning), 0) << text;
  // The leading line end ties the count to the start of its line; without it "10 errors, 0
  // warnings" would match too.
  EXPECT_NE(text.find("\n0 errors, 0 warnings\n"), std::string::npos) << text;
  EXPECT_EQ(line_with(findings, "USERS (PCBOARD.DAT line 29)"),
            "ok: USERS (PCBOARD.DAT line 29): USERS is " + fs.dir() +
                "/USERS, opened for reading and writing");
  EXPECT_EQ(line_with(findings, "caller log"),
            "ok: caller log (PCBOARD.DAT line 30): CALLER: not there yet; the door creates it "
            "at " +
                fs.dir() + "/CALLER");
  EXPECT_EQ(line_with(findings, "PORCHLT.M "),
            "ok: PORCHLT.M (the voting menu) and PORCHLT.MG for callers with graphics");
}

// Each mistake, the line that names it, and whether the check then fails.
TEST_F(SetupCheckTest, EachMistakeIsOneFindingThatSaysWhatToDo) {
  struct Case {
    const char* what;
    // Runs between SetUp and write_setup, so it can edit dat_ and config_ or delete a file SetUp
    // wrote. Deleting PCBOARD.DAT or PORCHLT.CNF here would do nothing, as write_setup makes them
    // again.
    std::function<void(SetupCheckTest&)> arrange;
    const char* finding;  // a part of the one line that names the mistake
    const char* starts;   // how that line starts
    int exit_code;        // 0 when the mistake is only a warning (or not one at all)
  };
  const Case cases[] = {
      {"USERS on an unmapped drive", [](SetupCheckTest& t) { t.dat_[29] = "C:\\PCB\\USERS"; },
       "C:\\PCB\\USERS: drive C: is not mapped: set PORCHLIGHT_DRIVE_C", "error: ", 1},
      {"USERS missing", [](SetupCheckTest& t) { std::remove(t.fs.path("USERS").c_str()); },
       "USERS: not found (looked for at ", "error: ", 1},
      {"USERS in a missing directory", [](SetupCheckTest& t) { t.dat_[29] = "PCB\\USERS"; },
       "PCB\\USERS: its directory is not there", "error: ", 1},
      {"USERS a directory", [](SetupCheckTest& t) { t.dat_[29] = "SUB"; }, "SUB (", "error: ", 1},
      {"a bad configuration line", [](SetupCheckTest& t) { t.config_[5] = "twenty"; },
       "PORCHLT.CNF line 6: \"twenty\" is not a number", "error: ", 1},
      {"a level above 255", [](SetupCheckTest& t) { t.config_[8] = "300"; },
       "PORCHLT.CNF line 9: 300 is outside 0 to 255: only its low 8 bits are stored, which "
       "gives 44",
       "warning: ", 0},
      {"the menu missing",
       [](SetupCheckTest& t) {
         std::remove(t.fs.path("PORCHLT.M").c_str());
         std::remove(t.fs.path("PORCHLT.MG").c_str());
       },
       "PORCHLT.M (the voting menu) is missing: nobody sees it", "error: ", 1},
      {"the plain menu missing",
       [](SetupCheckTest& t) { std::remove(t.fs.path("PORCHLT.M").c_str()); },
       "PORCHLT.M (the voting menu) is missing: only callers with graphics", "error: ", 1},
      {"a graphics variant missing",
       [](SetupCheckTest& t) { std::remove(t.fs.path("NEWSCAN.MG").c_str()); },
       "no NEWSCAN.MG, so callers with graphics see it too", "ok: ", 0},
      {"a screen missing",
       [](SetupCheckTest& t) {
         std::remove(t.fs.path("STATSHDR.M").c_str());
         std::remove(t.fs.path("STATSHDR.MG").c_str());
       },
       "STATSHDR.M (shown before the vote counts) is missing", "warning: ", 0},
      {"no questionnaire", [](SetupCheckTest& t) { std::remove(t.fs.path("PORCHLT.APP").c_str()); },
       "questionnaire: PORCHLT.APP: not found", "warning: ", 0},
      {"another version", [](SetupCheckTest& t) { t.dat_[1] = "*** PCBoard Version 15.0 ***"; },
       "is not of PCBoard 14", "warning: ", 0},
      {"no PCBOARD.SYS", [](SetupCheckTest& t) { std::remove(t.fs.path("PCBOARD.SYS").c_str()); },
       "PCBOARD.SYS: not found", "warning: ", 0},
  };
  // For the case that names a directory as USERS: the path is found, so the error must come from
  // the failed open, whose text has the host path in brackets after "SUB".
  fs.make_dir("SUB");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.arrange(*this);
    write_setup();
    const std::vector<Finding> f = check_setup("PORCHLT.CNF", ".");
    const std::string line = line_with(f, c.finding);
    // True only when the line begins with the expected word; an empty line, meaning no finding
    // matched, fails here as well.
    EXPECT_EQ(line.rfind(c.starts, 0), 0u) << findings_text(f);
    EXPECT_EQ(check_exit_code(f), c.exit_code) << findings_text(f);
    // The mistake is the only thing wrong.
    const int problems = count(f, Severity::kError) + count(f, Severity::kWarning);
    // A case that expects an "ok: " line must leave no error or warning at all; the others leave
    // exactly one.
    EXPECT_EQ(problems, std::string(c.starts) == "ok: " ? 0 : 1) << findings_text(f);
  }
}

TEST_F(SetupCheckTest, WithoutPcboardDatNothingItNamesIsLookedAt) {
  write_setup();
  // Has to follow write_setup, which would otherwise write the file again.
  std::remove(fs.path("PCBOARD.DAT").c_str());
  const std::vector<Finding> f = check_setup("PORCHLT.CNF", ".");
  EXPECT_EQ(line_with(f, "PCBoard settings"),
            "error: PCBoard settings: .\\PCBOARD.DAT: not found (looked for at " + fs.dir() +
                "/PCBOARD.DAT)");
  // The search minds upper and lower case, so "new users" in the configuration finding does not
  // match.
  EXPECT_EQ(line_with(f, "USERS"), "");
  EXPECT_EQ(check_exit_code(f), 1);
}

TEST_F(SetupCheckTest, WithoutAConfigurationTheBoardIsStillChecked) {
  write_setup();
  const std::vector<Finding> f = check_setup("MISSING.CNF", ".");
  EXPECT_EQ(line_with(f, "MISSING.CNF"),
            "error: configuration file: MISSING.CNF: not found (looked "
            "for at " +
                fs.dir() + "/MISSING.CNF)");
  // The board's files are looked at even when the configuration fails; only the door's files and
  // screens are skipped.
  EXPECT_NE(line_with(f, "USERS (PCBOARD.DAT line 29)"), "");
  EXPECT_EQ(line_with(f, "PORCHLT.M"), "") << "the screens depend on the configuration";
  EXPECT_EQ(check_exit_code(f), 1);
}

// A path the door would cut at 50 characters is named, with what to do instead.
TEST_F(SetupCheckTest, PathsTooLongForTheDoorAreErrors) {
  write_setup();
  const std::string dir37(37, 'd'), dir38(38, 'd');
  // 37 and 38 lie on either side of the limit. The shorter directory does not exist either and
  // gives other errors, so only the absence of a length finding is tested.
  EXPECT_EQ(line_with(check_setup("PORCHLT.CNF", dir37), "37 characters"), "");
  const std::vector<Finding> f = check_setup("PORCHLT.CNF", dir38);
  EXPECT_EQ(line_with(f, "38 characters"),
            "error: " + dir38 +
                ": PCBoard's directory of 38 characters (37 at most): set PORCHLIGHT_DRIVE_P to "
                "it and give P:\\");
  EXPECT_EQ(line_with(f, "PCBoard settings"), "") << "nothing is looked for there";
  EXPECT_EQ(check_exit_code(f), 1);
  // One character over the limit of 50; the length finding takes the place of any attempt to open
  // the file.
  const std::string cnf(51, 'c');
  EXPECT_EQ(line_with(check_setup(cnf, "."), "51 characters"),
            "error: configuration file " + cnf +
                ": Configuration path of 51 characters (50 at most): start the door in its "
                "directory");
}

}  // namespace
}  // namespace voting
