// The client log: client.log in the client home, Windows text, rotated to client.log.1.
#pragma once

#include <cstdint>
#include <string_view>

namespace kestova::state {

/// Above this size client.log is moved to client.log.1 before the next line.
inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 262144;

/// Appends "YYYY-MM-DD HH:MM:SS message" and CR LF. Safe from any thread; never fails its caller.
/// A log that another program holds is waited for within a bound of about a second, until once
/// the wait has run out; from then on such a line is dropped at once.
void log(std::string_view line);

}  // namespace kestova::state
