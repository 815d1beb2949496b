// One Windows command line from an argument vector, quoted so that the Microsoft C runtime of the
// started program splits it back into the same arguments.
#pragma once

#include <string>
#include <vector>

namespace kestova::platform {

/// Arguments joined by single blanks; one holding a blank or a tab, or empty, is put in double
/// quotes; a double quote gets a backslash, and the backslashes before it or before a closing quote
/// are doubled. UTF-8 in, UTF-8 out.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace kestova::platform
