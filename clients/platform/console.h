// Text for a console: standard output and error where the process has them.
#pragma once

#include <string_view>

namespace kestova::platform {

/// Writes UTF-8 text to standard output (or the parent's console on Windows). Best effort.
void write_stdout(std::string_view text);

/// Writes UTF-8 text to standard error (or the parent's console on Windows). Best effort.
void write_stderr(std::string_view text);

}  // namespace kestova::platform
