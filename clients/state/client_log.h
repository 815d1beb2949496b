// The client log: client.log in the client home, Windows text, rotated to client.log.1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestova::state {

/// Above this size client.log is moved to client.log.1 before the next line.
inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 262144;

/// Lines that the log refused wait, up to this many bytes of them, for a later write in this run;
/// lines beyond are dropped.
inline constexpr std::size_t LOG_WAITING_BYTES = 65536;

/// Appends "YYYY-MM-DD HH:MM:SS message" and CR LF. Safe from any thread; never fails its caller
/// and never waits for another program that holds the log. A line that the log refuses waits, in
/// order, for the next line's write or for finish_log. While another program keeps client.log
/// from being moved, lines are appended all the same and it is moved by a later line: the log
/// then passes its size limit.
void log(std::string_view line);

/// Writes the lines that still wait, waiting for a program that holds the log within a bound of
/// about a second; what the log refuses even then is dropped. For the end of a run, once what the
/// run opens is open.
void finish_log();

}  // namespace kestova::state
