// The door on a Synchronet system with no PCBoard file anywhere, started as Synchronet starts
// a native door: the SBBS variables, the start-up directory as the current directory, the
// node directory as the second parameter, and the caller on a pseudo-terminal left in the
// cooked mode Synchronet gives it or on a loopback TCP socket (PORCHLIGHT_COM1=fd:N) that
// carries no telnet.  A voting round lands in user.tab byte for byte, and --check looks at
// the setup.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "board/synchronet_files.h"
#include "board/synchronet_fixture.h"
#include "line_run.h"

namespace {

using board::sbbs_fixture::User;
using e2e::Backend;
using e2e::LineKind;
using e2e::LineOptions;
using e2e::LineRun;
using e2e::Step;
namespace fs = std::filesystem;
namespace sbbs = board::sbbs;

const std::string kPause = "] to continue: ";  // "Press [Enter]", in colour

// The mode Synchronet leaves a standard-I/O door's pseudo-terminal in: cooked, echo, 7 bits
// stripped, CR to LF, ^C an interrupt (glibc's TTYDEF flags).
void synchronet_cooked(int fd) {
  struct termios t = {};
  tcgetattr(fd, &t);
  t.c_iflag = BRKINT | ISTRIP | ICRNL | IMAXBEL | IXON | IXANY;
  t.c_oflag = OPOST | ONLCR | TAB3;
  t.c_lflag = ECHO | ICANON | ISIG | IEXTEN | ECHOE | ECHOKE | ECHOCTL;
  t.c_cflag = CREAD | CS7 | PARENB | HUPCL;
  tcsetattr(fd, TCSANOW, &t);
}

class SynchronetE2eTest : public e2e::BoardTest {
 protected:
  void SetUp() override {
    BoardTest::SetUp();
    root_ = dir_ / "s";
    door_dir_ = root_ / "xtrn" / "porchlt";
    for (const fs::path& d : {root_ / "ctrl", root_ / "data" / "user", root_ / "data" / "logs",
                              root_ / "node1", root_ / "exec", door_dir_})
      fs::create_directories(d);
    users_ = {
        {"Dave Holloway", "David Holloway", "Portland, ME", 99},  // 1: the sysop
        {"Mary", "Mary Jenkins", "Augusta, ME", 60},              // 2: a voter
        {"Annie Fuller", "Ann Fuller",
         "Bangor,\xff"
         "ME",
         50},                                                 // 3: new, a CP437 255
        {"Bob Kramer", "Robert Kramer", "Troy, NY", 50},      // 4: new, 64 fields
        {"Gone Guy", "Gone Guy", "Nowhere", 50},              // 5: deleted
        {"Idle Ida", "Ida Idle", "Nowhere", 50},              // 6: inactive
        {"J\x81rgen M\x81ller", "J\x81rgen", "K\x94ln", 50},  // 7: new, CP437
        {"Bent Record", "Bent", "Nowhere", 50},               // 8: malformed
    };
    users_[3].fields = 64;
    users_[4].misc |= sbbs::kMiscDeleted;
    users_[5].misc |= sbbs::kMiscInactive;
  }

  // The door's directory as mkboard makes it, without its PCBoard files, and the system.
  void system(std::vector<std::string> door_options, int caller, std::string_view name) {
    door_options.insert(door_options.end(), {"--new-level=50", "--voting-level=60", "--accepted=60",
                                             "--denied=10", "--donation=55"});
    make_board(door_options, door_dir_);
    for (const char* pcb : {"PCBOARD.DAT", "PCBOARD.SYS", "USERS"}) fs::remove(door_dir_ / pcb);
    for (const char* screen : {"NEWSCAN", "PORCHLT", "STATSHDR", "NEWUSER", "DONATE", "NEWNAY",
                               "NEWHOPE", "NEWYAE", "NEWWAIT", "NEWOFF"})
      e2e::write_file(door_dir_ / (std::string(screen) + ".M"),
                      "[" + std::string(screen) + "]\r\n");
    tab_ = board::sbbs_fixture::user_tab(users_);
    tab_[7 * 1000 + 999] = '\t';  // record 8 has no line feed
    tab_ += board::sbbs_fixture::user_line(9, User{"Half", "Half", "X", 50}).substr(0, 500);
    e2e::write_file(root_ / "data" / "user" / "user.tab", tab_);
    names_ = board::sbbs_fixture::name_dat(users_);
    e2e::write_file(root_ / "data" / "user" / "name.dat", names_);
    e2e::write_file(root_ / "ctrl" / "main.ini", board::sbbs_fixture::main_ini(50));
    dab_ = board::sbbs_fixture::node_dab(2);
    e2e::write_file(root_ / "ctrl" / "node.dab", dab_);
    e2e::write_file(root_ / "node1" / "PCBOARD.SYS",
                    board::sbbs_fixture::pcboard_sys(static_cast<std::uint16_t>(caller), name, 1,
                                                     55, minute_now()));
  }
  static int minute_now() {
    const std::time_t t = std::time(nullptr);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts.tm_hour * 60 + parts.tm_min;
  }
  std::map<std::string, std::string> sbbs_env() const {
    return {{"SBBSCTRL", (root_ / "ctrl").string() + "/"},
            {"SBBSDATA", (root_ / "data").string() + "/"},
            {"SBBSNODE", node_dir()},
            {"SBBSEXEC", (root_ / "exec").string() + "/"},
            {"SBBSNNUM", "1"},
            {"TERM", "pc3"},
            {"DAY", " 25"}};
  }
  std::string node_dir() const { return (root_ / "node1").string() + "/"; }

  LineRun run(LineKind kind, Backend backend, std::vector<Step> steps, int exit_code = 0) {
    LineOptions o;
    o.kind = kind;
    o.backend = backend;
    o.steps = std::move(steps);
    o.env = sbbs_env();
    o.timeout_s = 20;
    if (kind == LineKind::kPty) o.prepare_door_end = synchronet_cooked;
    // Standard error is Synchronet's log pipe, which its standard I/O mode also shows the
    // caller: kept in a file here, it must stay empty.
    const std::string err = (dir_ / "stderr").string();
    LineRun r = e2e::run_on_line(
        door_dir_, "/bin/sh",
        {"-c", "exec \"$0\" \"$@\" 2>\"" + err + "\"", door_, "PORCHLT.CNF", node_dir()}, o);
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.exit_code, exit_code) << r.out;
    EXPECT_EQ(e2e::read_file(err), "");
    return r;
  }

  std::string tab() const { return e2e::read_file(root_ / "data" / "user" / "user.tab"); }
  std::string log() const {
    const fs::path p = root_ / "data" / "logs" / "porchlight.log";
    return fs::exists(p) ? e2e::read_file(p) : "";
  }
  // user.tab as it was with record n's fields replaced.
  std::string tab_with(int n, std::vector<std::pair<int, std::string>> fields) const {
    sbbs::UserLine line;
    EXPECT_EQ(sbbs::parse_user_line(tab_.substr((n - 1) * 1000, 1000), n, line), "");
    for (const auto& [field, value] : fields)
      EXPECT_TRUE(sbbs::replace_user_field(line, field, value));
    std::string t = tab_;
    t.replace((n - 1) * 1000, 1000, line.bytes);
    return t;
  }
  sbbs::UserLine record(int n) const {
    sbbs::UserLine line;
    EXPECT_EQ(sbbs::parse_user_line(tab().substr((n - 1) * 1000, 1000), n, line), "");
    return line;
  }
  // A door file by name without regard to case (ballot files keep the name's case); "" when
  // there is none.
  std::string door_file_path(std::string_view name) const {
    std::string want(name);
    for (char& c : want) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& e : fs::directory_iterator(door_dir_)) {
      std::string f = e.path().filename().string();
      for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (f == want) return e.path().string();
    }
    return "";
  }
  bool door_file(std::string_view name) const { return !door_file_path(name).empty(); }

  fs::path root_;
  fs::path door_dir_;
  std::vector<User> users_;
  std::string tab_, names_, dab_;
};

// Mary votes from a pseudo-terminal Synchronet left cooked with echo: the roster comes from
// user.tab without the deleted, the inactive and the malformed users, CP437 as stored, and
// nothing of user.tab changes.
TEST_F(SynchronetE2eTest, AVoterListsAndVotesOnACookedPseudoTerminal) {
  system({}, 2, "Mary");
  const LineRun r = run(LineKind::kPty, Backend::kBios,
                        {{"[PORCHLT]", "L\rV\r3\rYNY"},
                         {kPause, "\r"},
                         {"Add a Comment on the User? ", "Y"},
                         {"75 characters max.", "Sch\xc3\xb6n\r"},
                         {"?/help", "Q\rY"}});
  for (const char* shown :
       {"Annie Fuller", "Bangor, ME", "Bob Kramer", "J\x81rgen M\x81ller", "K\x94ln"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
  for (const char* hidden : {"Gone Guy", "Idle Ida", "Bent Record", "Half"})
    EXPECT_EQ(r.out.find(hidden), std::string::npos) << hidden;
  // No telnet and no byte 255: Annie's city holds one, which the caller gets as a blank.
  EXPECT_EQ(r.out.find('\xff'), std::string::npos);
  ASSERT_TRUE(door_file("ANNIEFUL.DAT"));
  EXPECT_EQ(e2e::read_file(door_file_path("ANNIEFUL.DAT")), e2e::ballot("Mary", 1));
  ASSERT_TRUE(door_file("ANNIEFUL.CMT")) << r.out;
  EXPECT_EQ(e2e::read_file(door_file_path("ANNIEFUL.CMT")), "Sch\x94n\r\n");
  EXPECT_EQ(tab(), tab_);
  EXPECT_EQ(e2e::read_file(root_ / "ctrl" / "node.dab"), dab_);
  const std::string l = log();
  EXPECT_NE(l.find("(1) Mary on Synchronet"), std::string::npos) << l;
  EXPECT_NE(l.find("user.tab #8 skipped: no line feed at byte 999"), std::string::npos) << l;
  EXPECT_NE(l.find("user.tab #9 skipped: truncated"), std::string::npos) << l;
  EXPECT_FALSE(fs::exists(root_ / "node1" / "hangup.now"));  // back to the board
}

// Annie, accepted, on the socket Synchronet hands a native door: only her level field
// changes, her node is told to read her again, and the line carries no telnet.
TEST_F(SynchronetE2eTest, ACandidateIsAcceptedOverASocketWithoutTelnet) {
  system({"--driver=I", "--ballot=Annie Fuller/Mary/Y", "--ballot=Annie Fuller/Dave Holloway/Y",
          "--ballot=Annie Fuller/Ray/Y"},
         3, "Annie Fuller");
  const LineRun r = run(LineKind::kTcp, Backend::kDirectFd, {{kPause, "\r"}});
  EXPECT_NE(r.out.find("[NEWYAE]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\xff'), std::string::npos);  // no IAC: no negotiation at all
  EXPECT_EQ(tab(), tab_with(3, {{sbbs::field::kLevel, "60"}}));
  std::string dab = dab_;
  dab[7] = static_cast<char>(0x34 | 0x40);  // node 1's user-data flag, nothing else
  EXPECT_EQ(e2e::read_file(root_ / "ctrl" / "node.dab"), dab);
  EXPECT_EQ(e2e::read_file(root_ / "data" / "user" / "name.dat"), names_);
  EXPECT_FALSE(door_file("ANNIEFUL.DAT"));
  EXPECT_FALSE(fs::exists(root_ / "node1" / "hangup.now"));
}

// Bob, denied with deletion: Synchronet's three deletion edits, and the call ends.
TEST_F(SynchronetE2eTest, ADeniedCandidateIsDeletedAsSynchronetDeletes) {
  system({"--ask-donation=N", "--mark-delete=Y", "--ballot=Bob Kramer/Mary/N",
          "--ballot=Bob Kramer/Dave Holloway/N", "--ballot=Bob Kramer/Ray/N"},
         4, "Bob Kramer");
  const LineRun r = run(LineKind::kPty, Backend::kBios, {{kPause, "\r"}});
  EXPECT_NE(r.out.find("[NEWNAY]"), std::string::npos) << r.out;
  const sbbs::UserLine bob = record(4);
  EXPECT_EQ(bob.level, 10);
  EXPECT_TRUE(bob.deleted());
  EXPECT_EQ(bob.field(sbbs::field::kDelDate).size(), 16u);
  EXPECT_EQ(tab(),
            tab_with(4, {{sbbs::field::kLevel, "10"},
                         {sbbs::field::kMisc, "3"},
                         {sbbs::field::kDelDate, std::string(bob.field(sbbs::field::kDelDate))}}));
  std::string names = names_;
  names.replace(3 * 27, 27, sbbs::blank_name_record());
  EXPECT_EQ(e2e::read_file(root_ / "data" / "user" / "name.dat"), names);
  EXPECT_TRUE(fs::exists(root_ / "node1" / "hangup.now"));
  EXPECT_NE(log().find("Bob Kramer Off Abnormally"), std::string::npos) << log();
}

// A caller whose own record cannot be vouched for: the door ends at once with the fatal
// error (in $door.err and shown to him), writes nothing of user.tab, and nothing to standard
// error, which Synchronet would show him garbled.
TEST_F(SynchronetE2eTest, ACallerWithAMalformedRecordIsAFatalErrorThatWritesNothing) {
  system({}, 8, "Bent Record");
  const LineRun r = run(LineKind::kPty, Backend::kBios, {}, 99);
  EXPECT_NE(r.out.find("Can't read user 8 in "), std::string::npos) << r.out;
  EXPECT_EQ(tab(), tab_);
  EXPECT_NE(log().find("user.tab #8 skipped: no line feed at byte 999"), std::string::npos);
  EXPECT_NE(e2e::read_file(door_dir_ / "$door.err").find("Can't read user 8"), std::string::npos);
}

// Another process holding Annie's record: with a write lock the door waits before it reads
// her, with a read lock it waits before it writes her; either way it goes on once the other
// lets go, and the record is never torn or written while the other holds it.
TEST_F(SynchronetE2eTest, AnotherProcessHoldingTheRecordMakesTheDoorWait) {
  for (short type : {F_WRLCK, F_RDLCK}) {
    SCOPED_TRACE(type == F_WRLCK ? "write lock" : "read lock");
    system({"--ballot=Annie Fuller/Mary/Y", "--ballot=Annie Fuller/Dave Holloway/Y",
            "--ballot=Annie Fuller/Ray/Y"},
           3, "Annie Fuller");
    const fs::path path = root_ / "data" / "user" / "user.tab";
    const int fd = open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
    ASSERT_GE(fd, 0);
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 2000;
    fl.l_len = 1000;
    ASSERT_EQ(fcntl(fd, F_SETLK, &fl), 0);
    bool unchanged_while_held = false;
    std::thread holder([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      unchanged_while_held = e2e::read_file(path) == tab_;
      fl.l_type = F_UNLCK;
      fcntl(fd, F_SETLK, &fl);
    });
    const LineRun r = run(LineKind::kPty, Backend::kBios, {{kPause, "\r"}});
    holder.join();
    close(fd);
    EXPECT_TRUE(unchanged_while_held);
    EXPECT_NE(r.out.find("[NEWYAE]"), std::string::npos) << r.out;
    EXPECT_EQ(tab(), tab_with(3, {{sbbs::field::kLevel, "60"}}));
  }
}

// --check on the Synchronet setup: user.tab, the new-user level against [newuser] level, and
// a configured level Synchronet keeps for its sysops.
TEST_F(SynchronetE2eTest, TheSetupCheckLooksAtSynchronetsFiles) {
  system({}, 2, "Mary");
  e2e::RunOptions o;
  o.env = sbbs_env();
  e2e::DoorRun r = e2e::run_in(door_dir_, door_, {"--check", "PORCHLT.CNF", node_dir()}, o);
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("ok: user base " + (root_ / "data").string() + "/user/user.tab: 8 records"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("([newuser] level)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("PCBOARD.DAT"), std::string::npos) << r.out;

  make_board({"--new-level=45", "--accepted=95"}, door_dir_);
  fs::remove(door_dir_ / "PCBOARD.DAT");
  r = e2e::run_in(door_dir_, door_, {"--check", "PORCHLT.CNF", node_dir()}, o);
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.out.find("warning: new users are at level 45 in the door's configuration but "
                       "Synchronet gives them 50 ([newuser] level)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("error: accepted level 95: Synchronet keeps levels 90 and up for sysops"),
            std::string::npos)
      << r.out;
}

}  // namespace
