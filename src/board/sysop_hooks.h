// Hooks of the sysop console features.  Each does nothing until the door installs a
// handler; the framework calls them at the points PCBoard doors do.  The sysop's function
// keys pressed while a choice widget holds them back are kept here until they may act.
#pragma once

#include <cstdint>

#include "console/pstring.h"

namespace board {

struct SysopHooks {
  void (*place_status_bar)() = nullptr;
  void (*remove_status_bar)() = nullptr;
  void (*refresh_status_bar)() = nullptr;
  void (*handle_sysop_key)(std::uint8_t scan_code) = nullptr;
  void (*refresh_node_status)() = nullptr;
  void (*check_chat_requests)() = nullptr;
  // Offers a replacement for the first word of an answer; false: unchanged.
  bool (*translate_command)(const char* table, console::PString<255>& answer) = nullptr;
  // A key from the input-from-file feature; false: none.
  bool (*file_input_key)(std::uint8_t& key) = nullptr;
  bool (*chat_in_progress)() = nullptr;
  // Runs just before the caller's USERS record is written back at the end of the door.
  void (*before_write_back)() = nullptr;

  // Scan codes of sysop keys pressed while they were held back, oldest first.  A full
  // buffer drops further keys, as a full BIOS keyboard buffer did.
  static constexpr int kHeldKeys = 16;
  std::uint8_t held[kHeldKeys] = {};
  int held_count = 0;
};
SysopHooks& sysop_hooks();

void place_status_bar();
void remove_status_bar();
void refresh_status_bar();
void handle_sysop_key(std::uint8_t scan_code);
void refresh_node_status();
void check_chat_requests();
bool translate_command(const char* table, console::PString<255>& answer);
bool file_input_key(std::uint8_t& key);
bool chat_in_progress();
void before_write_back();

// A sysop key (the scan code after a local 0 key) from the key wait or the output path:
// handled at once while sysop_keys_enabled, otherwise held back.  True when it was handled.
bool sysop_key_pressed(std::uint8_t scan_code);
// Handles the oldest held-back key once the sysop keys are enabled again; true when one was
// handled.
bool run_held_sysop_key();

}  // namespace board
