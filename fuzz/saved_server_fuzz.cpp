// Any bytes as client.json: loading never fails, and what it gives is UTF-8 text that the file's
// "server" member held. On a small stack, as a Windows thread has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "fuzz/fuzz_input.h"
#include "state/saved_server.h"

namespace {

void check(std::string_view bytes) {
  const std::string server = kestova::state::detail::saved_server_of(bytes);
  if (server.empty()) return;
  if (!kestova::common::is_valid_utf8(bytes) || !kestova::common::is_valid_utf8(server))
    std::abort();
  if (bytes.find("\"server\"") == std::string_view::npos &&
      bytes.find("\\u") == std::string_view::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kestova::fuzz::run_input(data, size, check);
}
