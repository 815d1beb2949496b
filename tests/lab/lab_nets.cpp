// Prints this namespace's network list as the launcher sees it, for the lab's checks.
//   kestova-lab-nets             the platform's own source, then the fallback
//   kestova-lab-nets --fallback  a PowerShell stand-in that writes nothing, so the fallback answers
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "net/local_nets.h"

int main(int argc, char** argv) {
  using namespace kestova;
  const bool fallback = argc > 1 && std::string_view(argv[1]) == "--fallback";
  const net::CommandRunner silent = [](const std::vector<std::string>&, std::chrono::milliseconds) {
    return std::optional<std::string>("");
  };
  const std::string line =
      common::json_line(net::to_json(net::local_nets(fallback ? silent : nullptr)));
  std::printf("%s\n", line.c_str());
}
