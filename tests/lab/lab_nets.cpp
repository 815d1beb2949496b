// Prints this namespace's network list as the launcher sees it, for the lab's checks.
//   kestova-lab-nets             the platform's own adapter list, then the fallback
//   kestova-lab-nets --fallback  an adapter list without a single address, so the fallback answers
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "net/local_nets.h"

int main(int argc, char** argv) {
  using namespace kestova;
  const bool fallback = argc > 1 && std::string_view(argv[1]) == "--fallback";
  net::NetSources sources;
  if (fallback)
    sources.interfaces = [] { return std::optional<std::vector<platform::Ipv4Interface>>({}); };
  const std::string line = common::json_line(net::to_json(net::local_nets(sources)));
  std::printf("%s\n", line.c_str());
}
