// Finding servers without an address: this PC's own first, then every host of its private subnets
// that accepts a TCP connection on the port and answers the health probe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/address.h"
#include "net/local_nets.h"
#include "net/second_look.h"
#include "net/server_info.h"
#include "platform/neighbours.h"

namespace kestova::net {

/// The most hosts one network contributes: wider networks are narrowed to a /22 around the address.
inline constexpr int SCAN_CAP = 1022;
/// Each TCP probe's time-out, and the most probes in flight at once.
inline constexpr std::chrono::milliseconds SCAN_TIMEOUT{400};
inline constexpr int SCAN_WORKERS = 128;

/// The hosts to probe: for each network in order, the hosts of the aligned block that holds its
/// address (prefix clamped to /22../30; network and broadcast addresses left out), each host
/// once at its first place, the whole cut to 2 × cap.
std::vector<std::string> candidates(const NetworkList& nets, int cap = SCAN_CAP);

/// True when a TCP connection to host:port is established within `timeout`; closed at once.
/// False on refusal, time-out or any failure, also when no socket can be had.
bool tcp_open(const std::string& host, int port, std::chrono::milliseconds timeout);

/// How far a scan has come, for a caller that shows it on another thread. The scan's thread only
/// stores and increments one atomic word (no lock, no I/O), so reading it costs the scan nothing
/// it could feel; a reader always sees a phase with its own counts.
class ScanProgress {
 public:
  enum Phase { NOT_STARTED = 0, CONNECTS = 1, HEALTH = 2 };
  struct Counts {
    int phase = NOT_STARTED;
    int done = 0;  // probes of this phase that have ended
    int total = 0;
  };

  Counts read() const {
    const std::uint64_t word = word_.load(std::memory_order_relaxed);
    return {static_cast<int>(word >> 48), static_cast<int>(word & MASK),
            static_cast<int>((word >> 24) & MASK)};
  }
  /// The scan's thread: a phase of `total` probes begins.
  void begin(Phase phase, std::size_t total) {
    word_.store(std::uint64_t{static_cast<unsigned>(phase)} << 48 | (std::uint64_t{total} & MASK)
                                                                        << 24,
                std::memory_order_relaxed);
  }
  /// The scan's thread: one probe of the phase has ended.
  void step() { word_.fetch_add(1, std::memory_order_relaxed); }

 private:
  static constexpr std::uint64_t MASK = (1u << 24) - 1;  // far above the 2044 candidates
  std::atomic<std::uint64_t> word_{0};
};

/// The OS's neighbour table, or a substitute.
using NeighbourSource = std::function<std::optional<platform::NeighbourTable>()>;

/// 127.0.0.1 first when `include_local` and it answers, then the servers among the candidates of
/// `nets` (this PC's networks when absent) in candidate order; this PC's own addresses are left
/// out when 127.0.0.1 answered. Probes run on the calling thread, at most `workers` at a time.
/// After the sweep, hosts that answered ARP but not the connect are tried again, and while no
/// server is found, hosts whose ARP is unanswered are awaited for the OS's next request, and for
/// further ones up to 2.2 s after the sweep began (see SecondLook); `neighbours` tells which.
/// Writes the scan line to the log, each host counted once. `progress`, when given, follows the
/// sweep and its health probes.
std::vector<ServerInfo> scan(int port = DEFAULT_PORT,
                             const std::optional<NetworkList>& nets = std::nullopt,
                             bool include_local = true,
                             std::chrono::milliseconds timeout = SCAN_TIMEOUT,
                             int workers = SCAN_WORKERS, ScanProgress* progress = nullptr,
                             const NeighbourSource& neighbours = platform::neighbour_table);

}  // namespace kestova::net
