// Command-line parsing for porchlight-bridge.
#include "bridge/options.h"

#include <algorithm>

namespace bridge {

// Turns the command line into an Options that the bridge can run on, or into one error line for
// main to print. parse_options walks the words once and hands node and address values to
// parse_node and parse_endpoint, which both rely on parse_number for digits and ranges. Checks
// that concern several options together wait until the walk is over, so the options may come in
// any order. Whichever step fails first ends the parsing, and the Options may then be half filled.
const char kUsage[] =
    "Usage: porchlight-bridge (--listen [HOST:]PORT | --inetd) --node N=tcp:HOST:PORT ...\n"
    "                         --requests DIR [--door-dir DIR] [--door PATH]\n"
    "\n"
    "Lets a PCBoard running in DOSBox or dosemu2 start the Porchlight door on the caller's\n"
    "own connection.  Callers come in over telnet and are passed to a free node's emulated\n"
    "serial port; when the board's door batch file writes DOOR.<N> into the request\n"
    "directory, the door runs on node N's caller, and the caller goes back to the board when\n"
    "it ends.\n"
    "\n"
    "  --listen [HOST:]PORT     take telnet callers on this port (every address without HOST)\n"
    "  --inetd                  take one call on standard input and output (inetd, systemd)\n"
    "  --node N=tcp:HOST:PORT   node N's serial port is a soft modem listening there\n"
    "                           (DOSBox: serial1=modem listenport:PORT); connected per call\n"
    "  --node N=listen:HOST:PORT\n"
    "                           node N's emulator connects here (DOSBox: serial1=nullmodem\n"
    "                           server:HOST port:PORT transparent:1)\n"
    "  --requests DIR           the host directory the board writes DOOR.<N> into\n"
    "  --door-dir DIR           where the door runs (its screens and ballots; default .)\n"
    "  --door PATH              the door program (default: porchlight beside the bridge)\n"
    "  --poll MS                look at the request directory every MS ms instead of inotify\n"
    "  --help                   this text\n"
    "\n"
    "The door batch file:  echo PORCHLT.CNF C:\\PCB> C:\\BRIDGE\\DOOR.1\n"
    "                      :wait\n"
    "                      rescan > NUL\n"
    "                      if exist C:\\BRIDGE\\DOOR.1 goto wait\n"
    "Each call, door run and error is logged to standard error with its node number.\n";

namespace {

// Takes plain decimal digits only, so a sign, a space or an empty text fails. The value is written
// only on success, which leaves a caller's default standing after a failure.
bool parse_number(std::string_view text, int low, int high, int& value) {
  // Six digits reach at most 999999, so the sum below cannot overflow an int.
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

bool parse_node(std::string_view text, NodeSpec& n, std::string& error) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos || !parse_number(text.substr(0, eq), 1, 999, n.number)) {
    error = "--node wants N=tcp:HOST:PORT or N=listen:HOST:PORT (N from 1 to 999): " +
            std::string(text);
    return false;
  }
  std::string_view rest = text.substr(eq + 1);
  if (rest.rfind("tcp:", 0) == 0) {
    n.listen = false;
    rest.remove_prefix(4);
  } else if (rest.rfind("listen:", 0) == 0) {
    n.listen = true;
    rest.remove_prefix(7);
  } else {
    error = "--node " + std::string(text) + ": the port is tcp:HOST:PORT or listen:HOST:PORT";
    return false;
  }
  if (!parse_endpoint(rest, true, n.host, n.port)) {
    error = "--node " + std::string(text) + ": no HOST:PORT";
    return false;
  }
  return true;
}

}  // namespace

// Without a colon the whole text is the port and the host comes back empty. A required host also
// rules out port 0, which is accepted otherwise.
bool parse_endpoint(std::string_view text, bool host_required, std::string& host, int& port) {
  // The last colon is the separator because an IPv6 host has colons of its own: [::1]:2323 gives
  // host ::1, once the brackets are off, and port 2323.
  const std::size_t colon = text.rfind(':');
  std::string_view h, p = text;
  if (colon != std::string_view::npos) {
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
  }
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (host_required && h.empty()) return false;
  if (!parse_number(p, host_required ? 1 : 0, 65535, port)) return false;
  host = std::string(h);
  return true;
}

bool parse_options(const std::vector<std::string>& args, Options& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " wants a value";
        return false;
      }
      // Moving i here makes the loop skip the value; it is taken as it stands, even if it begins
      // with dashes.
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
      // Help returns before the final checks, so the caller must look at help before using
      // anything else.
      return true;
    } else if (a == "--inetd") {
      o.inetd = true;
    } else if (a == "--listen") {
      if (!value(v)) return false;
      if (!parse_endpoint(v, false, o.listen_host, o.listen_port)) {
        error = "--listen wants [HOST:]PORT: " + v;
        return false;
      }
    } else if (a == "--node") {
      if (!value(v)) return false;
      NodeSpec n;
      if (!parse_node(v, n, error)) return false;
      // Requests find their node by number, so two nodes must not share one.
      for (const NodeSpec& other : o.nodes) {
        if (other.number == n.number) {
          error = "node " + std::to_string(n.number) + " is given twice";
          return false;
        }
      }
      o.nodes.push_back(n);
    } else if (a == "--requests") {
      if (!value(o.requests)) return false;
    } else if (a == "--door-dir") {
      if (!value(o.door_dir)) return false;
    } else if (a == "--door") {
      if (!value(o.door)) return false;
    } else if (a == "--poll") {
      if (!value(v)) return false;
      if (!parse_number(v, 1, 60000, o.poll_ms)) {
        error = "--poll wants milliseconds from 1 to 60000: " + v;
        return false;
      }
    } else {
      error = "unknown argument: " + a;
      return false;
    }
  }
  // A port of 0 or more means --listen was given, so equality catches both options together as
  // well as neither.
  if (o.inetd == (o.listen_port >= 0)) {
    error = "give one of --listen [HOST:]PORT and --inetd";
    return false;
  }
  if (o.nodes.empty()) {
    error = "no --node given";
    return false;
  }
  if (o.requests.empty()) {
    error = "no --requests directory given";
    return false;
  }
  // Callers get the first free node in this order, hence the lowest number, however the command
  // line listed them.
  std::sort(o.nodes.begin(), o.nodes.end(),
            [](const NodeSpec& a, const NodeSpec& b) { return a.number < b.number; });
  return true;
}

}  // namespace bridge
