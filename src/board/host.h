// The board the door runs on, behind one interface: the caller (his caller file and record),
// the user base (count, read one, the new users, a verdict written under the record's own
// lock), the board's settings and where caller-log lines go.  PCBoard and Synchronet are the
// two implementations (board/pcboard_host.cpp, board/synchronet_host.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/user_record.h"
#include "console/pstring.h"

namespace board {

// One user awaiting votes, as the roster lists him.
struct NewUser {
  std::uint32_t number = 0;  // record number in the user base, from 1
  console::PString<25> name;
  console::PString<24> city;
  std::uint16_t times_on = 0;
};

enum class HostKind { kPcboard, kSynchronet };

// The door's levels, as the setup check hands them to the host.
struct SetupLevels {
  int new_user = -1;  // -1: the configuration could not be read
  int accepted = 0;
  int denied = 0;
  int donation = 0;
  bool ask_donation = false;
  bool votes_decide = false;
  bool fills_in_form = false;  // the door's own questionnaire sets the new-user level
};

// One line of the setup check: 0 ok, 1 warning, 2 error.
struct HostFinding {
  int verdict = 0;
  std::string text;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual HostKind kind() const = 0;
  // The board's own name for itself ("PCBoard", "Synchronet").
  virtual std::string_view name() const = 0;

  // What the board does to the caller's bytes, handed to the line layers
  // (platform::line_rules()) as soon as the host is known.
  virtual void set_line_rules() = 0;
  // The board's settings into board_config(): names, node, paths, the event, the caller
  // log.  Fatal when the board's configuration cannot be read.
  virtual void read_settings() = 0;
  // The caller file into caller_info() with the session values derived from it.
  virtual void read_caller() = 0;
  // The caller file back at shut-down (the image is final then).
  virtual void write_caller() = 0;
  // The caller's record into caller_record() with caller_security and caller_name.
  virtual void load_caller() = 0;
  // The caller's record back: what this session changed in it.
  virtual void save_caller() = 0;

  // How many records the user base holds (deleted ones included).
  virtual std::uint32_t user_count() = 0;
  // User n as a record image (name, city, level, times on, delete flag at their USERS
  // offsets); false when there is no readable user n.
  virtual bool read_user(std::uint32_t number, UserRecord& record) = 0;
  // Every user whose level is `level`, in the order of the user base; `visit` returns false
  // to stop.
  virtual void new_users(std::uint8_t level, const std::function<bool(const NewUser&)>& visit) = 0;
  // The first user of exactly this name (the name the roster shows); 0 when there is none.
  virtual std::uint32_t user_named(std::string_view name) = 0;
  // A verdict on user n: the level and the delete flag of `record` written into his own
  // record under its lock, and committed before this returns.  False when nothing was
  // written (the record could not be verified, or the level is one the board keeps for its
  // sysops).
  virtual bool write_verdict(std::uint32_t number, const UserRecord& record) = 0;

  // --check: the board's settings and user base looked at as the door will use them, without
  // changing any file.  False when the door's own file checks cover them (PCBOARD.DAT and the
  // files it names).
  virtual bool check_setup(const SetupLevels& levels, std::vector<HostFinding>& out) = 0;
};

// The host chosen by choose_host (PCBoard until then).
Host& host();
// PORCHLIGHT_HOST=synchronet or pcboard decides; otherwise Synchronet when SBBSCTRL is set
// and system_dir holds no PCBOARD.DAT, PCBoard in every other case.
void choose_host();
// Tests: put a host in place (null: back to PCBoard).
void set_host(Host* chosen);

Host& pcboard_host();
Host& synchronet_host();

}  // namespace board
