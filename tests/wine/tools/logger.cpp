// Writes log lines as the launcher does, into the client home that the environment names.
// Usage: logger LINE... Prints, for each line, the milliseconds that writing it took.
#include <chrono>
#include <cstdio>

#include "common/utf8.h"
#include "state/client_log.h"

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) {
    const auto start = std::chrono::steady_clock::now();
    kestova::state::log(kestova::common::utf8_from_path(argv[i]));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::printf("%lld\n", static_cast<long long>(took.count()));
  }
  return 0;
}
