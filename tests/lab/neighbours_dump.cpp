// Prints the OS's neighbour table as the launcher reads it, one "ADDRESS STATE" line per IPv4
// entry, then "retransmit MS"; "unavailable" when the OS can't be asked. For the lab's and the Wine
// suite's checks of the platform piece.
#include <cstdio>

#include "platform/neighbours.h"

int main() {
  using kestova::platform::NeighbourState;
  const auto table = kestova::platform::neighbour_table();
  if (!table) {
    std::puts("unavailable");
    return 1;
  }
  for (const auto& entry : table->entries) {
    const char* state = entry.state == NeighbourState::resolved  ? "resolved"
                        : entry.state == NeighbourState::pending ? "pending"
                                                                 : "failed";
    std::printf("%u.%u.%u.%u %s\n", entry.address >> 24, (entry.address >> 16) & 0xFF,
                (entry.address >> 8) & 0xFF, entry.address & 0xFF, state);
  }
  std::printf("retransmit %lld\n", static_cast<long long>(table->retransmit.count()));
}
