// What the OS knows of the hosts beside this PC: its neighbour (ARP) table, which tells a host that
// answered ARP from one that never did.
// One implementation per OS: neighbours_posix.cpp (Linux netlink) and neighbours_win32.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestova::platform {

enum class NeighbourState {
  pending,   ///< the OS asks ARP and has no answer yet
  resolved,  ///< the host answered ARP: it is there (or was, not long ago)
  failed,    ///< the OS gave up asking
};

struct Neighbour {
  std::uint32_t address = 0;  ///< IPv4, host byte order
  NeighbourState state = NeighbourState::pending;

  bool operator==(const Neighbour&) const = default;
};

struct NeighbourTable {
  std::vector<Neighbour> entries;  ///< IPv4 entries of every interface, in the OS's order
  /// The longest time the OS waits between two ARP requests for a host that has not answered.
  std::chrono::milliseconds retransmit{1000};
};

/// The IPv4 neighbour table as it is now. Absent when the OS can't be asked. Safe on any thread.
std::optional<NeighbourTable> neighbour_table();

}  // namespace kestova::platform
