// Any output of the PowerShell pipeline: read as local networks it gives only this PC's private
// addresses (never 127.x), and the list is written as the run report writes it. On a small stack,
// as a Windows thread has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "fuzz/fuzz_input.h"
#include "net/address.h"
#include "net/local_nets.h"

namespace {

void check(std::string_view output) {
  using namespace kestova::net;
  const NetworkList nets = detail::read_powershell(std::string(output));
  for (const auto& [address, prefix] : nets) {
    if (address.starts_with("127.") || !is_private(address)) std::abort();
  }
  kestova::common::json_line(to_json(nets));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kestova::fuzz::run_input(data, size, check);
}
