// The values the door takes from PCBOARD.DAT, PCBoard's line-numbered system configuration.
#pragma once

#include <cstdint>
#include <string>

namespace board {

struct BoardConfig {
  std::string version_line;           // line 1, trimmed
  std::string sysop_name;             // 2
  bool local_graphics = false;        // 5
  std::string users_path;             // 29
  std::string caller_log_path;        // 30, node_id appended when multi_node
  std::string access_list;            // 33
  std::string line41;                 // 41 (sysop features)
  std::string logoff_display;         // 47
  std::int16_t comm_port = 0;         // 52: 0 none, 1..8
  std::string offhook_command;        // 56
  bool ignore_cts = false;            // 57
  bool offhook_on_logoff = false;     // 61
  bool allow_all_chars = false;       // 71
  bool exit_after_call = false;       // 78
  bool enforce_expiration = false;    // 81
  bool escape_is_key = false;         // 82
  std::int16_t keyboard_timeout_minutes = 0;  // 89
  bool multi_node = false;            // 90
  std::string node_id;                // 91
  std::int16_t line93 = 0;            // 93 (sysop features)
  std::string board_name;             // 94
  std::string compressed_ext = ".ZIP";  // 96, first 4
  std::string sysop_keys[10];         // 97..106
  std::string colour_text;            // 110, first 10
  std::string intensity_text;         // 111, first 4
  bool event_active = false;          // 112
  std::string event_time;             // 113, "HH:MM"
  std::int16_t event_margin = 0;      // 114
  bool event_slides = false;          // 116
  std::int16_t printer_port = 0;      // 119: 0 none

  std::string default_colour = "0";   // intensity;colour, at most 12
  bool seven_bit_mode = false;
  std::uint16_t highest_conference = 0;
  // PCBOARD.DAT has been read: its texts are set values from then on, an empty one too.
  bool texts_read = false;
};

BoardConfig& board_config();
void reset_board_config();

// Reads PCBOARD.DAT from system_dir and sets every value above.  Fatal when it cannot be
// opened; a short file reads as empty lines.
void read_board_config();

}  // namespace board
