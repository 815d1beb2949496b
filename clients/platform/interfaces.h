// Where this PC's own IPv4 addresses come from: interfaces_posix.cpp and interfaces_win32.cpp.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestova::platform {

/// The IPv4 addresses of the interfaces that are up, with the prefix length of each netmask, in
/// the OS's order. Absent where the OS list is not the source: Windows is asked through
/// PowerShell instead (powershell_program).
std::optional<std::vector<std::pair<std::string, int>>> ipv4_interfaces();

/// Windows PowerShell by its full path in the system folder, so that a powershell.exe planted in
/// the program's or the working folder never runs. Elsewhere the bare name (nothing starts it).
std::string powershell_program();

}  // namespace kestova::platform
