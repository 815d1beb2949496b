// The floor that the scan is measured against: the candidates of the given networks, connected to
// in candidate order with at most WORKERS attempts in flight, each given up after TIMEOUT_MS, and
// nothing else (no probe of 127.0.0.1, no health probe, no log). Prints the hosts that accepted.
//   bare-sweep PORT TIMEOUT_MS WORKERS ADDR/PREFIX...
// Also, for the budget of a run:
//   bare-sweep --count ADDR/PREFIX...  prints how many candidates the networks give
//   bare-sweep --health PORT HOST...   prints the seconds that the health probes of HOST... take
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "net/health.h"
#include "net/scan.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Attempt {
  int fd = -1;
  std::size_t index = 0;
  Clock::time_point deadline;
};

int sweep(int port, std::chrono::milliseconds timeout, int workers,
          const std::vector<std::string>& hosts) {
  const int poller = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<Attempt> slots(static_cast<std::size_t>(workers));
  std::vector<std::size_t> free_slots;
  for (std::size_t i = slots.size(); i-- > 0;) free_slots.push_back(i);
  std::vector<bool> open(hosts.size(), false);
  std::size_t next = 0;

  const auto end = [&](std::size_t slot, bool accepted) {
    ::close(slots[slot].fd);
    slots[slot].fd = -1;
    open[slots[slot].index] = accepted;
    free_slots.push_back(slot);
  };
  const auto start = [&](std::size_t slot, std::size_t index) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, hosts[index].c_str(), &to.sin_addr);
    slots[slot] = {::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), index,
                   Clock::now() + timeout};
    if (slots[slot].fd < 0) return free_slots.push_back(slot);
    const int answer = ::connect(slots[slot].fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (answer == 0 || errno != EINPROGRESS) return end(slot, answer == 0);
    epoll_event wanted{};
    wanted.events = EPOLLOUT;
    wanted.data.u64 = slot;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, slots[slot].fd, &wanted);
  };

  epoll_event events[256];
  for (;;) {
    while (!free_slots.empty() && next < hosts.size()) {
      const std::size_t slot = free_slots.back();
      free_slots.pop_back();
      start(slot, next++);
    }
    if (free_slots.size() == slots.size()) break;
    auto first = Clock::time_point::max();
    for (const Attempt& a : slots) {
      if (a.fd >= 0) first = std::min(first, a.deadline);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
    const int ready = ::epoll_wait(poller, events, 256, static_cast<int>(std::max<long>(wait, 0)));
    for (int i = 0; i < ready; ++i) {
      const std::size_t slot = events[i].data.u64;
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(slots[slot].fd, SOL_SOCKET, SO_ERROR, &error, &size);
      end(slot, error == 0);
    }
    const auto now = Clock::now();
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
      if (slots[slot].fd >= 0 && slots[slot].deadline <= now) end(slot, false);
    }
  }
  ::close(poller);
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (open[i]) std::printf("%s\n", hosts[i].c_str());
  }
  return 0;
}

int health_phase(int port, const std::vector<std::string>& hosts) {
  const auto started = Clock::now();
  std::vector<std::thread> probes;
  for (const std::string& host : hosts)
    probes.emplace_back([&host, port] { kestova::net::health(host, port); });
  for (std::thread& probe : probes) probe.join();
  std::printf("%.3f\n", std::chrono::duration<double>(Clock::now() - started).count());
  return 0;
}

std::vector<std::string> candidates_of(char** first, char** last) {
  kestova::net::NetworkList nets;
  for (; first != last; ++first) {
    const std::string net = *first;
    const auto slash = net.find('/');
    nets.emplace_back(net.substr(0, slash), std::atoi(net.c_str() + slash + 1));
  }
  return kestova::net::candidates(nets);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--health" && argc >= 3) {
    return health_phase(std::atoi(argv[2]), std::vector<std::string>(argv + 3, argv + argc));
  }
  if (mode == "--count") {
    std::printf("%zu\n", candidates_of(argv + 2, argv + argc).size());
    return 0;
  }
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: bare-sweep PORT TIMEOUT_MS WORKERS ADDR/PREFIX...\n"
                 "       bare-sweep --count ADDR/PREFIX...\n"
                 "       bare-sweep --health PORT HOST...\n");
    return 2;
  }
  return sweep(std::atoi(argv[1]), std::chrono::milliseconds(std::atoi(argv[2])),
               std::atoi(argv[3]), candidates_of(argv + 4, argv + argc));
}
