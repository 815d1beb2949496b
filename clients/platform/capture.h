// Running a program and capturing what it writes: capture_posix.cpp and capture_win32.cpp.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestova::platform {

/// Runs `argv` without a shell (argv[0] is the program's full path; no search) with standard
/// input on the null device, captures standard output, drains and drops standard error, and
/// waits at most `limit`. Only the three standard handles are inherited; on Windows no console
/// window is shown. Absent when the program could not be started or outlived the limit (it is
/// then ended). The exit status is not looked at. Safe to call from any thread.
std::optional<std::string> run_captured(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds limit);

}  // namespace kestova::platform
