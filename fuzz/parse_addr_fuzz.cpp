// Any text either parses to a host of the allowed shape and a port in range, or is refused with
// one of the four messages; nothing else may happen. On a small stack, as a Windows thread has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "net/address.h"

namespace {

void check(std::string_view text) {
  using namespace kestova::net;
  const std::size_t size = text.size();
  try {
    const ParsedAddress parsed = parse_addr(text, size % 2 == 0 ? DEFAULT_PORT : 0);
    if (parsed.host.empty() || parsed.port < 1 || parsed.port > 65535) std::abort();
    for (const char c : parsed.host) {
      if (static_cast<unsigned char>(c) >= 0x80 || c == ':' || c == '/' || c == '@') std::abort();
    }
    if (is_private(parsed.host) != allowed_host(parsed.host, [](const std::string&) {
                                     return std::optional<std::vector<std::string>>();
                                   }).admitted) {
      std::abort();
    }
  } catch (const AddressError& error) {
    const std::string_view message = error.what();
    if (message != ADDRESS_EMPTY && message != ADDRESS_SHAPE && message != ADDRESS_PORT &&
        message != ADDRESS_NUMBERS) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kestova::fuzz::run_input(data, size, check);
}
