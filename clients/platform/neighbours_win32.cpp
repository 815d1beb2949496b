#include "platform/neighbours.h"

// winsock2.h first, then ws2ipdef.h: iphlpapi.h and netioapi.h build on their types.
#include <winsock2.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <algorithm>

namespace kestova::platform {
namespace {

bool has_address(const MIB_IPNET_ROW2& row) {
  const ULONG length = std::min<ULONG>(row.PhysicalAddressLength, IF_MAX_PHYS_ADDRESS_LENGTH);
  return std::any_of(row.PhysicalAddress, row.PhysicalAddress + length,
                     [](UCHAR byte) { return byte != 0; });
}

std::optional<NeighbourState> state_of(const MIB_IPNET_ROW2& row) {
  switch (row.State) {
    case NlnsIncomplete:
      return NeighbourState::pending;
    case NlnsUnreachable:
      return NeighbourState::failed;
    case NlnsProbe:
    case NlnsDelay:
    case NlnsStale:
    case NlnsReachable:
    case NlnsPermanent:
      // Only an answer gives an address. Wine lists an entry whose ARP went unanswered as stale,
      // with an address of zeros: still being asked, or given up, which it does not tell apart.
      return has_address(row) ? NeighbourState::resolved : NeighbourState::pending;
    default:
      return std::nullopt;
  }
}

// The slowest interface's wait between two neighbour solicitations; the default when unknown.
std::chrono::milliseconds retransmit_time() {
  MIB_IPINTERFACE_TABLE* table = nullptr;
  if (GetIpInterfaceTable(AF_INET, &table) != NO_ERROR || table == nullptr)
    return NeighbourTable{}.retransmit;
  ULONG longest = 0;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPINTERFACE_ROW& row = table->Table[i];
    if (row.Connected) longest = std::max(longest, row.RetransmitTime);
  }
  FreeMibTable(table);
  return longest > 0 ? std::chrono::milliseconds(longest) : NeighbourTable{}.retransmit;
}

}  // namespace

std::optional<NeighbourTable> neighbour_table() {
  MIB_IPNET_TABLE2* table = nullptr;
  if (GetIpNetTable2(AF_INET, &table) != NO_ERROR || table == nullptr) return std::nullopt;
  NeighbourTable found;
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IPNET_ROW2& row = table->Table[i];
    if (row.Address.si_family != AF_INET) continue;
    const std::optional<NeighbourState> state = state_of(row);
    if (!state) continue;
    found.entries.push_back({ntohl(row.Address.Ipv4.sin_addr.s_addr), *state});
  }
  FreeMibTable(table);
  found.retransmit = retransmit_time();
  return found;
}

}  // namespace kestova::platform
