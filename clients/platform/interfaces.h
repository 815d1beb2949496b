// Where this PC's own IPv4 addresses come from: interfaces_posix.cpp and interfaces_win32.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestova::platform {

/// One IPv4 address of an interface that is up.
struct Ipv4Interface {
  std::string address;  ///< dotted-decimal text
  int prefix = 32;      ///< the on-link prefix length
  /// The interface carries an IPv4 default route (Windows: the adapter lists a gateway).
  bool default_route = false;

  bool operator==(const Ipv4Interface&) const = default;
};

/// The IPv4 addresses of the interfaces that are up with a carrier (operationally up), in the
/// OS's order: every address on Linux (`getifaddrs`), the Preferred unicast addresses on Windows
/// (`GetAdaptersAddresses`).
/// Absent only when the Windows call itself fails; an empty list is an answer. Safe to call from
/// any thread.
std::optional<std::vector<Ipv4Interface>> ipv4_interfaces();

/// Windows PowerShell by its full path in the system folder, so that a powershell.exe planted in
/// the program's or the working folder never runs. Elsewhere the bare name (nothing starts it).
std::string powershell_program();

}  // namespace kestova::platform
