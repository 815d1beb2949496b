#include "platform/resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32_text.h"

namespace kestova::platform {
namespace {

// Winsock counts its users: each lookup holds its own reference, so this works whether or not
// another part of the program (Asio) has started Winsock, and on any thread.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (started_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

}  // namespace

std::optional<std::vector<std::string>> resolve_ipv4(const std::string& name) {
  const WinsockUse winsock;
  if (!winsock.started()) return std::nullopt;
  ADDRINFOW hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* list = nullptr;
  if (GetAddrInfoW(win32::widen(name).c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
  std::vector<std::string> addresses;
  for (const ADDRINFOW* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr)
      addresses.emplace_back(text);
  }
  FreeAddrInfoW(list);
  return addresses;
}

}  // namespace kestova::platform
