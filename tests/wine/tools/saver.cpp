// Saves a server address into a client home as the launcher does.
// Usage: saver HOME SERVER [HOLD]. With HOLD, a folder, the save stops just before its first
// write, writes HOLD\held and goes on once HOLD\release exists (or 30 seconds have passed).
// Prints the milliseconds that the save took. Exit code 0 when saved; 1 when the save failed, its
// reason on standard error.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "common/utf8.h"
#include "platform/files.h"
#include "state/saved_server.h"

namespace {

constexpr std::chrono::milliseconds POLL{100};
constexpr int POLLS = 300;
constexpr int USAGE = 2;

std::function<void()> hold_in(const std::filesystem::path& signals) {
  return [signals] {
    kestova::platform::write_file(signals / "held", "held");
    for (int i = 0; i < POLLS && !kestova::platform::exists_not_folder(signals / "release"); ++i) {
      std::this_thread::sleep_for(POLL);
    }
  };
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return USAGE;
  const std::string server = kestova::common::utf8_from_path(argv[2]);
  const auto start = std::chrono::steady_clock::now();
  int code = 0;
  try {
    kestova::state::save(server, std::filesystem::path(argv[1]),
                         argc > 3 ? hold_in(argv[3]) : std::function<void()>());
  } catch (const kestova::state::SaveError& error) {
    std::cerr << error.what() << "\n";
    code = 1;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::printf("%lld\n", static_cast<long long>(took.count()));
  return code;
}
