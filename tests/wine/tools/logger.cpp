// Writes log lines as the launcher does, into the client home that the environment names.
// Usage: logger LINE... Prints, for each line, the milliseconds that writing it took, then those
// that finishing the log took, as the launcher finishes it at its end.
#include <chrono>
#include <cstdio>
#include <functional>

#include "common/utf8.h"
#include "state/client_log.h"

namespace {

void print_time(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::printf("%lld\n", static_cast<long long>(took.count()));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    print_time([&] { kestova::state::log(kestova::common::utf8_from_path(argv[i])); });
  }
  print_time(kestova::state::finish_log);
  return 0;
}
