// Hooks of the sysop console features.  Each does nothing until the door installs a
// handler; the framework calls them at the points PCBoard doors do.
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

}  // namespace board
