// Local wall-clock time for time stamps in files.
#pragma once

#include <string>

namespace kestova::platform {

/// The current local time formatted by strftime's `format`.
std::string local_time(const char* format);

}  // namespace kestova::platform
