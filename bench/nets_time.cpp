// Times the OS's own list of this PC's IPv4 addresses (platform::ipv4_interfaces), which every
// scan reads first: the first call of the process on its own (the launcher makes one or two),
// then RUNS calls, each timed by itself. Prints one line of figures in microseconds and the list.
// Usage: nets-time [RUNS]   (default 1000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/interfaces.h"

namespace {

constexpr int DEFAULT_RUNS = 1000;

double timed_call_us(std::optional<std::vector<kestova::platform::Ipv4Interface>>& list) {
  const auto start = std::chrono::steady_clock::now();
  list = kestova::platform::ipv4_interfaces();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : DEFAULT_RUNS;
  std::optional<std::vector<kestova::platform::Ipv4Interface>> list;
  const double first = timed_call_us(list);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(timed_call_us(list));
  std::sort(times.begin(), times.end());
  std::printf(
      "ipv4_interfaces: first call %.0f us; %d calls: median %.0f us, p90 %.0f us, fastest %.0f "
      "us\n",
      first, runs, times[times.size() / 2], times[times.size() * 9 / 10], times.front());
  if (!list) {
    std::printf("the OS call failed\n");
    return 1;
  }
  for (const auto& entry : *list) {
    std::printf("  %s/%d%s\n", entry.address.c_str(), entry.prefix,
                entry.default_route ? " (default route)" : "");
  }
  return 0;
}
