// The names in the door's own directory (the current one, where the ballot and comment files
// are), read in one pass and kept, so that "is there a file of this name" costs no disk
// access per name.  The door's own creates, deletes and renames keep the names current; a
// refresh reads the directory again when it changed otherwise (another node's new ballot
// file), which one look at the directory's stamp tells.
#pragma once

#include <cstdint>
#include <string_view>

namespace board {

// Reads the directory again when it changed since the names were read (or when they were
// read too soon after a change to tell, see platform::DirectoryStamp); otherwise one stat.
void door_directory_refresh();
// Whether a file of this name (without a directory part) is in the door's directory,
// matched without regard to case as the file layer matches names, as the last refresh found
// it and the door's own changes since left it.  The first question reads the directory.
// Only ballot files and voters' lists are kept ("*.DAT" and "*.VOT" of a stem of letters,
// digits and "$#_-"): any other name is looked up on the disk.
bool door_directory_has(std::string_view name);
// A file's tag: its number on its device (list_directory, file_number) folded into 1 to
// 2^19 - 1.  A file made anew under an old name has, as a rule, another tag: what a voter's
// list of ballots keeps to tell the ballot file he voted in from a later one of that name.
std::uint32_t file_tag(std::uint64_t file_number);
// The tag of the file of this name as the directory was read; 0 when it is not there, was
// made by the door since (its tag is not known here) or it is not a name kept (a ballot file
// or a voter's list, "*.DAT" or "*.VOT", of a stem of letters, digits and "$#_-").
std::uint32_t door_directory_tag(std::string_view name);
// Marks the name when its file is there with this tag, until the directory is read again;
// false, and no mark, otherwise.
bool door_directory_mark(std::string_view name, std::uint32_t tag);
bool door_directory_marked(std::string_view name);
// door_directory_has and door_directory_marked in one look.
enum class DirectoryEntry { kNone, kThere, kMarked };
DirectoryEntry door_directory_entry(std::string_view name);
// The door's own changes, told by the file layer: a file of this name was made, or removed.
void door_directory_added(std::string_view name);
void door_directory_removed(std::string_view name);
// Forgets the names: the next question reads the directory (tests, and a change of the
// current directory).
void reset_door_directory();

}  // namespace board
