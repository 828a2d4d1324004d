// Text from files and command lines shown on a terminal: control characters
// are escaped so that a crafted header title or file name cannot move the
// cursor, clear the screen or fake lines.
#pragma once

#include <string>

namespace pentrel::tools {

// `text` with C0 controls, DEL, C1 controls and bytes that are not UTF-8
// written as escapes: \t, \n, \r and \\ by name, every other one as \xNN
// (one per byte). Printable UTF-8 passes unchanged.
std::string EscapeForTerminal(const std::string& text);

}  // namespace pentrel::tools
