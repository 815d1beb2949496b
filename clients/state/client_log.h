// The client log: client.log in the client home, Windows text, rotated to client.log.1.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestova::state {

/// Above this size client.log is moved to client.log.1 before the next line.
inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 262144;

/// Appends "YYYY-MM-DD HH:MM:SS message" and CR LF. Safe from any thread; never fails its caller.
void log(std::string_view line);

}  // namespace kestova::state
