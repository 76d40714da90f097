// Request-file names, their parameter lines, and the bridge's command line.
#include "bridge/request.h"

#include <gtest/gtest.h>

#include "bridge/options.h"

namespace bridge {
namespace {

TEST(RequestTest, NamesThatAskForANode) {
  // The zeros come from different checks: DOOR. and DOOR1 are too short, DOOR.1000 too long,
  // XDOOR.1 has the wrong prefix, DOOR.1A and DOOR.TMP stop at a letter, and DOOR.0 passes them
  // all but its number is 0.
  const std::pair<const char*, int> cases[] = {
      {"DOOR.1", 1},    {"door.12", 12}, {"Door.999", 999}, {"DOOR.0", 0},  {"DOOR.", 0},
      {"DOOR.1000", 0}, {"DOOR.1A", 0},  {"DOOR1", 0},      {"XDOOR.1", 0}, {"DOOR.TMP", 0},
  };
  for (const auto& [name, node] : cases) EXPECT_EQ(request_node(name), node) << name;
}

// The first line, split on blanks: no shell ever sees it, so quotes, dollars and semicolons
// are the door's words as they are.
TEST(RequestTest, ParametersAreTheFirstLineSplitOnBlanks) {
  struct Case {
    std::string text;
    std::vector<std::string> params;
  };
  // Quotes do not group, so "x y" becomes two words, and the Ctrl-Z after it ends the line without
  // joining the last word. An empty text or a bare line end is a request without parameters, not
  // an error.
  const Case cases[] = {
      {"PORCHLT.CNF C:\\PCB\r\n", {"PORCHLT.CNF", "C:\\PCB"}},
      {"  PORCHLT.CNF\t C:\\PCB  NOSCAN \r\nsecond line\r\n", {"PORCHLT.CNF", "C:\\PCB", "NOSCAN"}},
      {"A.CNF $(reboot);rm \"x y\"\x1a", {"A.CNF", "$(reboot);rm", "\"x", "y\""}},
      {"", {}},
      {"\r\n", {}},
      {"ONLY", {"ONLY"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> params;
    std::string error;
    EXPECT_TRUE(request_parameters(c.text, params, error)) << c.text;
    EXPECT_EQ(params, c.params) << c.text;
  }
}

TEST(RequestTest, ALineLongerThanADosCommandLineCanHoldIsRefused) {
  std::vector<std::string> params;
  std::string error;
  // Exactly 255 characters still pass, because the line end is cut off before the length is
  // measured; the 256 of the next call do not.
  EXPECT_TRUE(request_parameters(std::string(kMaxParameterLine, 'A') + "\r\n", params, error));
  EXPECT_FALSE(request_parameters(std::string(kMaxParameterLine + 1, 'A'), params, error));
  EXPECT_NE(error.find("longer than"), std::string::npos);
}

TEST(OptionsTest, TheSysopsCommandLine) {
  Options o;
  std::string error;
  // A bare port leaves the listen host empty, and the brackets around ::1 keep its colons apart
  // from the one before the port. The nodes are given as 2, then 1, to show that they come out
  // sorted.
  ASSERT_TRUE(parse_options(
      {"--listen", "2323", "--node", "2=tcp:127.0.0.1:5002", "--node", "1=listen:[::1]:5001",
       "--requests", "/srv/dos/c/BRIDGE", "--door-dir", "/srv/doors", "--door", "/opt/porchlight"},
      o, error))
      << error;
  EXPECT_EQ(o.listen_host, "");
  EXPECT_EQ(o.listen_port, 2323);
  // Stops the test here on a wrong count, since the lines below index both nodes.
  ASSERT_EQ(o.nodes.size(), 2u);
  EXPECT_EQ(o.nodes[0].number, 1);  // in node order
  EXPECT_TRUE(o.nodes[0].listen);
  EXPECT_EQ(o.nodes[0].host, "::1");
  EXPECT_EQ(o.nodes[1].host, "127.0.0.1");
  EXPECT_EQ(o.nodes[1].port, 5002);
  EXPECT_EQ(o.requests, "/srv/dos/c/BRIDGE");
  EXPECT_EQ(o.door_dir, "/srv/doors");
  EXPECT_EQ(o.door, "/opt/porchlight");
}

TEST(OptionsTest, WrongCommandLines) {
  // Each row but the last is a usable command line with one thing wrong. Those without a note
  // have, in order: an unknown kind of port, node 0, an empty host, a port above 65535, a node
  // given twice, a listen port that is no number, a poll interval of 0 (the default when the
  // option is absent, yet refused when given), --requests without its value, and an unknown
  // option.
  const std::vector<std::vector<std::string>> cases = {
      {"--node", "1=tcp:h:1", "--requests", "d"},                              // no --listen
      {"--listen", "1", "--inetd", "--node", "1=tcp:h:1", "--requests", "d"},  // both
      {"--listen", "1", "--requests", "d"},                                    // no node
      {"--listen", "1", "--node", "1=tcp:h:1"},                                // no requests
      {"--listen", "1", "--node", "1=serial:h:1", "--requests", "d"},
      {"--listen", "1", "--node", "0=tcp:h:1", "--requests", "d"},
      {"--listen", "1", "--node", "1=tcp::1", "--requests", "d"},
      {"--listen", "1", "--node", "1=tcp:h:70000", "--requests", "d"},
      {"--listen", "1", "--node", "1=tcp:h:1", "--node", "1=tcp:h:2", "--requests", "d"},
      {"--listen", "x", "--node", "1=tcp:h:1", "--requests", "d"},
      {"--listen", "1", "--node", "1=tcp:h:1", "--requests", "d", "--poll", "0"},
      {"--listen", "1", "--node", "1=tcp:h:1", "--requests"},
      {"--bogus"},
  };
  for (const auto& args : cases) {
    Options o;
    // Fresh for each row, so a message left by an earlier one cannot pass the check that an error
    // was given.
    std::string error;
    EXPECT_FALSE(parse_options(args, o, error)) << args.back();
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace bridge
