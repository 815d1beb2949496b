// Any command line (the input's NUL-separated words; with an odd first byte the first word is
// KESTOVA_PORT): the parser either gives options in range or ends the process with help (0) or a
// usage error (2), never both. On a small stack, as a Windows thread has.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "launcher/options.h"

namespace {

using namespace kestova;

std::vector<std::string> words_of(std::string_view bytes) {
  std::vector<std::string> words;
  for (;;) {
    const std::size_t nul = bytes.find('\0');
    words.emplace_back(bytes.substr(0, nul));
    if (nul == std::string_view::npos) return words;
    bytes.remove_prefix(nul + 1);
  }
}

void check(std::string_view bytes) {
  if (bytes.empty()) return;
  const bool port_from_env = bytes.front() % 2 == 1;
  std::vector<std::string> args = words_of(bytes.substr(1));
  platform::EnvMap env;
  if (port_from_env) {
    env["KESTOVA_PORT"] = args.front();
    args.erase(args.begin());
  }
  const launcher::ParsedCommandLine parsed = launcher::parse_options(args, &env);
  if (parsed.options) {
    const launcher::Options& options = *parsed.options;
    if (parsed.exit_code != 0 || !parsed.out.empty() || !parsed.err.empty()) std::abort();
    if (options.port < 1 || options.port > 65535) std::abort();
    if (!std::isfinite(options.idle) || options.idle < 0) std::abort();
  } else if (parsed.exit_code == 0) {
    if (parsed.out.empty() || !parsed.err.empty()) std::abort();
  } else if (parsed.exit_code != 2 || parsed.err.empty() || !parsed.out.empty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kestova::fuzz::run_input(data, size, check);
}
