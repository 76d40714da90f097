// The board's request files: DOOR.<N> in the request directory asks for the door on node N,
// its first line holding the door's parameters.  Which names are requests, and the
// parameters split on blanks (never through a shell).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bridge {

// The node a request file's name asks for (DOOR.1, door.12 ...); 0 when the name is none.
int request_node(std::string_view name);

// The longest parameter line taken (a DOS command line holds 127 characters).
constexpr std::size_t kMaxParameterLine = 255;

// The parameters of a request file's text: its first line, split on blanks and tabs.
// False (with `error`) when the line is longer than kMaxParameterLine.
bool request_parameters(std::string_view text, std::vector<std::string>& params,
                        std::string& error);

}  // namespace bridge
