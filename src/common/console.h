// The process's standard output, shared by the desktop layer and the program.
#pragma once

#include <string_view>

namespace ov {

// Writes one line and a line feed to standard output, whole and flushed, between other
// writers' lines: every writer of standard output goes through here.
void write_stdout_line(std::string_view line);

}  // namespace ov
