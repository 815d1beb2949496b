#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace kestova::platform {

bool secure_random(std::span<unsigned char> out) {
  while (!out.empty()) {
    // Blocks only until the kernel's pool was seeded once after boot.
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace kestova::platform
