#include "platform/exclusive_bind.h"

#include <winsock2.h>

#include "platform/win32_text.h"

namespace kestova::platform {

std::string claim_exclusive_bind(std::uintptr_t native_socket) {
  const BOOL on = TRUE;
  if (setsockopt(static_cast<SOCKET>(native_socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on) != 0) {
    return win32::error_text(static_cast<DWORD>(WSAGetLastError()));
  }
  return {};
}

}  // namespace kestova::platform
