// The platform's text line end, used by files meant to be read as this platform's text.
#pragma once

#include <string_view>

namespace kestova::platform {

#ifdef _WIN32
inline constexpr std::string_view LINE_END = "\r\n";
#else
inline constexpr std::string_view LINE_END = "\n";
#endif

}  // namespace kestova::platform
