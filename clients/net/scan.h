// Finding servers without an address: this PC's own first, then every host of its private subnets
// that accepts a TCP connection on the port and answers the health probe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/local_nets.h"
#include "net/server_info.h"

namespace kestova::net {

/// The most hosts one network contributes: wider networks are narrowed to a /22 around the address.
inline constexpr int SCAN_CAP = 1022;

/// The hosts to probe: for each network in order, the hosts of the aligned block that holds its
/// address (prefix clamped to /22../30; network and broadcast addresses left out), each host
/// once at its first place, the whole cut to 2 × cap.
std::vector<std::string> candidates(const NetworkList& nets, int cap = SCAN_CAP);

/// True when a TCP connection to host:port is established within `timeout`; closed at once.
/// False on refusal, time-out or any failure, also when no socket can be had.
bool tcp_open(const std::string& host, int port, std::chrono::milliseconds timeout);

/// 127.0.0.1 first when `include_local` and it answers, then the servers among the candidates of
/// `nets` (this PC's networks when absent) in candidate order; this PC's own addresses are left
/// out when 127.0.0.1 answered. Probes run on the calling thread, at most `workers` at a time.
/// Writes the scan line to the log.
std::vector<ServerInfo> scan(int port = DEFAULT_PORT,
                             const std::optional<NetworkList>& nets = std::nullopt,
                             bool include_local = true,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(400),
                             int workers = 128);

}  // namespace kestova::net
