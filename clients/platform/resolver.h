// The system's host-name resolver, IPv4 only.
// One implementation per OS: resolver_posix.cpp and resolver_win32.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestova::platform {

/// The IPv4 address texts (dotted decimal) the system resolver gives for `name`, in its order;
/// absent when the lookup failed in any way. Blocks as long as the resolver takes; safe on any
/// thread.
std::optional<std::vector<std::string>> resolve_ipv4(const std::string& name);

}  // namespace kestova::platform
