// One of two launchers saving in a loop into one client home. Usage: save-loop HOME PREFIX COUNT
// SECONDS. Saves PREFIX.x.y:8300 for COUNT different x.y, for at most SECONDS, and prints a line
// for each save: "ok SERVER FOUND", FOUND being what client.json held right after it (or "-"), or
// "failed SERVER".
#include <chrono>
#include <cstdio>
#include <string>

#include "common/utf8.h"
#include "state/saved_server.h"

namespace {

constexpr int USAGE = 2;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return USAGE;
  const std::filesystem::path home(argv[1]);
  const std::string prefix = kestova::common::utf8_from_path(argv[2]);
  const int count = std::stoi(argv[3]);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[4]));
  for (int i = 0; i < count && std::chrono::steady_clock::now() < end; ++i) {
    const std::string server =
        prefix + "." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ":8300";
    try {
      kestova::state::save(server, home);
      const std::string found = kestova::state::load_saved(home);
      std::printf("ok %s %s\n", server.c_str(), found.empty() ? "-" : found.c_str());
    } catch (const kestova::state::SaveError&) {
      std::printf("failed %s\n", server.c_str());
    }
  }
  return 0;
}
