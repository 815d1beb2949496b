// Which hosts of a scan get another connection attempt after the sweep, and when. A host that
// answered ARP but not the connect is there (a lost SYN or SYN-ACK, or a firewall that drops the
// port): it is tried again at once, a bounded number of times. A host whose ARP is still unanswered
// is waited for while the OS asks again (it does so on its own, about once a second): when the
// answer comes, the host is tried. Pure decisions: the scan passes in the clock's time and the
// neighbour table, so that tests pass in their own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/neighbours.h"

namespace kestova::net {

/// How a connection attempt ended.
enum class Answer {
  open,     // established
  refused,  // an answer all the same: a RST, or the OS reported the host unreachable
  silent,   // no answer within the time-out
};

/// How far the second look goes.
struct LookBounds {
  /// Further attempts for a host that answered ARP but not the connect: the first when a server
  /// was found already, all of them while none has been.
  int resolved_attempts = 3;
  /// After the OS's next ARP request, the time its answer may take to arrive and be seen.
  std::chrono::milliseconds arp_answer{150};
  /// How often the neighbour table is read while ARP answers are awaited.
  std::chrono::milliseconds poll{25};
};

class SecondLook {
 public:
  using Time = std::chrono::steady_clock::time_point;

  /// `hosts`: the candidates (IPv4, host byte order), by index.
  SecondLook(std::vector<std::uint32_t> hosts, LookBounds bounds = {});

  /// An attempt on host `index`, begun at `started`, ended with `answer` (the sweep's or a
  /// retry's).
  void answered(std::size_t index, Time started, Answer answer);

  struct Step {
    std::vector<std::size_t> attempt;  // to try now; each is reported back through answered()
    std::optional<Time> look_again;    // when to look again (also if no attempt ends before)
  };
  /// What to do at `now`. `searching`: no server found yet, so pending ARP is waited for until
  /// `wait_until` (a host whose next ARP answer falls later is given up). Without a table (the OS
  /// can't be asked) nothing is tried again.
  Step look(Time now, const std::optional<platform::NeighbourTable>& table, bool searching,
            Time wait_until);

  /// Hosts with an attempt under way.
  bool busy() const { return in_flight_ > 0; }

 private:
  struct Host {
    std::optional<Time> first;  // the sweep's attempt: when the OS first asked ARP, near enough
    Answer last = Answer::refused;
    int retries = 0;
    bool in_flight = false;
    bool given_up = false;
  };
  // The latest time before `wait_until` at which the OS's answer to one of its ARP requests for a
  // host first asked at `first` may still come in; absent when none falls before it.
  std::optional<Time> last_arp_answer(Time first, std::chrono::milliseconds retransmit,
                                      Time wait_until) const;

  std::vector<std::uint32_t> addresses_;
  std::vector<Host> hosts_;
  LookBounds bounds_;
  int in_flight_ = 0;
};

}  // namespace kestova::net
