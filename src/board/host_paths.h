// What the board interface asks of the host's file services beyond the DOS layer: the
// current directory, the host path of a DOS name, and where a name was looked for, for
// messages a sysop can act on.  Kept apart so that files including the line headers need
// not include the platform's file interface.
#pragma once

#include <string>
#include <string_view>

namespace board {

// The process's current directory as a host path.
std::string current_directory();
// The host path of an existing file named by a DOS path; "" when there is none.
std::string host_file_path(std::string_view dos_path);
// The drive letter (upper case) of a DOS path on a drive without PORCHLIGHT_DRIVE_X; 0 when
// the path names no drive or its drive is mapped.
char unmapped_drive(std::string_view dos_path);
// The host path a DOS name stands for, whether or not the file is there (directories matched
// as the door matches them, the rest as given), made absolute; "" for an unmapped drive.
std::string host_location(std::string_view dos_path);
// The directory a file named by this DOS path would be made in is there.
bool directory_found(std::string_view dos_path);
// What a message adds after a file name it could not open: "drive C: is not mapped: set
// PORCHLIGHT_DRIVE_C", or "looked for at HOST" when the host path is not the name as typed;
// "" when there is nothing to add.
std::string where_looked_for(std::string_view dos_path);

// The door's paths hold 50 characters, as DOS's did, and a longer one would be cut short and
// name another file.  "" when the directories given on the command line leave room for every
// name the door puts after them (the longest, in PCBoard's directory, is \$$LOGOFF.BAT);
// otherwise, in one short line, what the sysop should do instead.
std::string path_too_long(std::string_view config_path, std::string_view system_dir);

}  // namespace board
