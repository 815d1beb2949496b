// Raw bytes from a peer, fed to the probe's reader in pieces whose sizes the input chooses, then
// judged as the probe judges them: no crash, no read past the body cap, and a redirect only ever
// to a private IPv4 host. On a small stack, as a Windows thread has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "net/address.h"
#include "net/health_reply.h"

namespace {

void check(std::string_view input) {
  using namespace kestova::net;
  if (input.empty()) return;
  // The first byte sets the piece size, as a slow or a fast peer would deliver the answer.
  const std::size_t piece = 1 + static_cast<unsigned char>(input.front()) % 64 * 67;
  std::string_view bytes = input.substr(1);
  HealthReply reply;
  HealthReply::Progress progress = HealthReply::Progress::more;
  while (progress == HealthReply::Progress::more && !bytes.empty()) {
    const std::size_t take = std::min({piece, reply.wanted(), bytes.size()});
    if (take == 0 || take > READ_SIZE) std::abort();
    progress = reply.feed(bytes.substr(0, take));
    bytes.remove_prefix(take);
  }
  if (progress == HealthReply::Progress::more) progress = reply.finish();
  if (progress != HealthReply::Progress::complete) return;
  const HttpTarget asked{"192.168.0.13", 8300, "/api/health"};
  const Verdict verdict = reply.verdict(asked, asked.host, asked.port);
  if (verdict.server && verdict.redirect) std::abort();
  if (verdict.redirect &&
      (!is_private(verdict.redirect->host) || verdict.redirect->target.empty() ||
       verdict.redirect->target.front() != '/')) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kestova::fuzz::run_input(data, size, check);
}
