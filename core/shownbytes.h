// Bytes from a file or the command line, as they may reach a terminal.
#pragma once

#include <string>
#include <string_view>

// Control bytes (below 0x20, and DEL) as \xhh: a name or a line shown as it
// stands could retitle or clear the user's terminal, and a zero byte would
// cut it short. Every other byte as it is.
std::string shownBytes(std::string_view bytes);

// The same, keeping line ends and tabs: text of several lines (a program's
// standard error) shown as lines.
std::string shownLines(std::string_view bytes);
