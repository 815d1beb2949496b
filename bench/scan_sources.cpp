// What `kestova --scan-only` does, the scan and then the network list again, with the local
// networks from a chosen source: the OS's adapter list (`adapters`, as the launcher reads it) or,
// that call failing, PowerShell (`powershell`, the branch a PC whose adapter list fails still
// takes). Prints the number of servers found and the network list. For wine-scan-bench.
// Usage: scan-sources adapters|powershell
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "net/local_nets.h"
#include "net/scan.h"

namespace {

constexpr int USAGE = 2;

}  // namespace

int main(int argc, char** argv) {
  using namespace kestova;
  const std::string_view source = argc == 2 ? argv[1] : "";
  net::NetSources sources;
  if (source == "powershell") {
    sources.interfaces = [] { return std::optional<std::vector<platform::Ipv4Interface>>(); };
  } else if (source != "adapters") {
    std::fputs("usage: scan-sources adapters|powershell\n", stderr);
    return USAGE;
  }
  const std::vector<net::ServerInfo> found = net::scan(net::DEFAULT_PORT, net::local_nets(sources));
  const std::string nets = common::json_line(net::to_json(net::local_nets(sources)));
  std::printf("%zu found; nets %s\n", found.size(), nets.c_str());
  return 0;
}
