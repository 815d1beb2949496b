// Runs the launcher's local_nets with the OS's adapter call put in place by one that fails
// ("failed": PowerShell is asked) or that lists no address ("empty": the fallback answers), and
// prints the network list as one JSON line. PowerShell and the fallback are the real ones.
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "net/local_nets.h"

namespace {

constexpr int USAGE = 2;

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace kestova;
  using List = std::optional<std::vector<platform::Ipv4Interface>>;
  const std::wstring_view mode = argc == 2 ? argv[1] : L"";
  net::NetSources sources;
  if (mode == L"failed") {
    sources.interfaces = [] { return List(); };
  } else if (mode == L"empty") {
    sources.interfaces = [] { return List(std::vector<platform::Ipv4Interface>{}); };
  } else {
    std::fputs("usage: local-nets failed|empty\n", stderr);
    return USAGE;
  }
  const std::string line = common::json_line(net::to_json(net::local_nets(sources)));
  std::printf("%s\n", line.c_str());
  return 0;
}
