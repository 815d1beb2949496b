// This PC's private IPv4 networks: the OS's own adapter list (PowerShell on Windows when that
// call fails), else a fallback from the host name and the route towards a private address.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/interfaces.h"

namespace kestova::net {

/// Address text and prefix length; never a 127.x or a non-private address.
using NetworkList = std::vector<std::pair<std::string, int>>;

/// [["192.168.0.21", 24], ...]
nlohmann::ordered_json to_json(const NetworkList& nets);

/// Runs a child program; the captured standard output, absent when it could not be started or
/// outlived `limit`.
using CommandRunner = std::function<std::optional<std::string>(const std::vector<std::string>& argv,
                                                               std::chrono::milliseconds limit)>;

inline constexpr std::chrono::milliseconds POWERSHELL_LIMIT{6000};

/// This PC's IPv4 addresses as the OS lists them; absent when the OS call failed.
using InterfaceLister = std::function<std::optional<std::vector<platform::Ipv4Interface>>()>;

/// What local_nets asks; an empty member means the platform's own (platform::ipv4_interfaces,
/// platform::run_captured).
struct NetSources {
  InterfaceLister interfaces;
  CommandRunner run;
};

/// The networks of this PC: from the OS's adapter list, those of interfaces with an IPv4 default
/// route first, each group in the OS's order. Only when that call fails, from PowerShell's
/// Get-NetIPAddress, in its order. When neither gives a pair, the host name's addresses and the
/// local address of a UDP route to 10.255.255.255 are taken as /24s. Never fails; the poorest
/// answer is empty.
NetworkList local_nets(const NetSources& sources = {});

namespace detail {

/// The PowerShell argument vector and the pairs read from its output, in its order; the reading
/// stops at the first entry it can't read, keeping the pairs before it.
std::vector<std::string> powershell_argv();
NetworkList read_powershell(const std::optional<std::string>& output);

/// The fallback's answer from the addresses that its look-ups found: sorted as text, each once.
NetworkList fallback_list(const std::vector<std::string>& addresses);

}  // namespace detail
}  // namespace kestova::net
