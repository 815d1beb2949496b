/*
 * Decides, from each host's attempts and the OS's neighbour table, which silent hosts to try again
 * now and when to look next. The caller reports each ended attempt through answered(), then calls
 * look(), which marks the hosts it hands out as in flight until answered() is called for them.
 * Giving a host up is final: later looks skip it.
 */
#include "net/second_look.h"

#include <algorithm>

namespace kestova::net {

SecondLook::SecondLook(std::vector<std::uint32_t> hosts, LookBounds bounds)
    : addresses_(std::move(hosts)), hosts_(addresses_.size()), bounds_(bounds) {}

void SecondLook::answered(std::size_t index, Time started, Answer answer) {
  Host& host = hosts_.at(index);
  // Kept from the first attempt: last_arp_answer() counts ARP requests from here, so a retry must
  // not move it.
  if (!host.first) host.first = started;
  // The sweep's own attempts were never counted in flight, so only retries lower the count.
  if (host.in_flight) {
    host.in_flight = false;
    --in_flight_;
  }
  host.last = answer;
}

std::optional<SecondLook::Time> SecondLook::last_arp_answer(Time first,
                                                            std::chrono::milliseconds retransmit,
                                                            Time wait_until) const {
  const auto retry = std::max(retransmit, std::chrono::milliseconds(1));
  // With first at 0, an answer time of 150 ms, a retransmit of 1000 ms and a wait until 2500 ms,
  // room is 2350 ms, two whole periods fit, and the result is 2150 ms.
  const auto room = wait_until - (first + bounds_.arp_answer);
  if (room < retry) return std::nullopt;
  return first + bounds_.arp_answer + (room / retry) * retry;
}

SecondLook::Step SecondLook::look(Time now, const std::optional<platform::NeighbourTable>& table,
                                  bool searching, Time wait_until) {
  Step step;
  // No host is given up here, so a later look with a table can still try it.
  if (!table) return step;
  std::unordered_map<std::uint32_t, platform::NeighbourState> states;
  for (const platform::Neighbour& entry : table->entries) states[entry.address] = entry.state;
  // Once a server is found only one more attempt is worth its time; it is never lost again.
  const int allowed =
      searching ? bounds_.resolved_attempts : std::min(1, bounds_.resolved_attempts);

  for (std::size_t index = 0; index < hosts_.size(); ++index) {
    Host& host = hosts_[index];
    if (host.in_flight || host.given_up || host.last != Answer::silent || !host.first) continue;
    const auto state = states.find(addresses_[index]);
    if (state == states.end()) {  // nothing asked of it: not on a link that uses ARP
      host.given_up = true;
      continue;
    }
    switch (state->second) {
      case platform::NeighbourState::resolved:
        // The first retry comes at once; later ones only while pending ARP is awaited anyway.
        if (host.retries < allowed && (host.retries == 0 || now < wait_until)) {
          host.in_flight = true;
          ++host.retries;
          ++in_flight_;
          step.attempt.push_back(index);
        } else {
          host.given_up = true;
        }
        break;
      case platform::NeighbourState::pending: {
        const std::optional<Time> last =
            last_arp_answer(*host.first, table->retransmit, wait_until);
        if (!searching || !last || now > *last) {
          host.given_up = true;
        } else {
          step.look_again = std::min(step.look_again.value_or(Time::max()), now + bounds_.poll);
        }
        break;
      }
      case platform::NeighbourState::failed:
        host.given_up = true;
        break;
    }
  }
  return step;
}

}  // namespace kestova::net
