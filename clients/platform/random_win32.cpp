/*
 * Fills the whole span in one call, with no algorithm provider handle to open or close.
 */
#include "platform/random.h"

#include <windows.h>
// bcrypt.h needs the types of windows.h.
#include <bcrypt.h>

namespace kestova::platform {

bool secure_random(std::span<unsigned char> out) {
  if (out.empty()) return true;
  const NTSTATUS status = BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // Warning and error codes are negative.
  return status >= 0;
}

}  // namespace kestova::platform
