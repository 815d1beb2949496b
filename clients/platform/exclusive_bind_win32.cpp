/*
 * Sets SO_EXCLUSIVEADDRUSE on the socket, which Windows requires before bind, and returns the
 * Winsock error as text when that fails.
 */
#include "platform/exclusive_bind.h"

#include <winsock2.h>

#include "platform/os_error.h"

namespace kestova::platform {

std::string claim_exclusive_bind(std::uintptr_t native_socket) {
  const BOOL on = TRUE;
  if (setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return os_error_text(WSAGetLastError());
  }
  return {};
}

}  // namespace kestova::platform
