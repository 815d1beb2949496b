#include "platform/interfaces.h"

// winsock2.h first: iphlpapi.h builds on its types.
#include <winsock2.h>

#include <iphlpapi.h>

#include <cstdint>
#include <cstdio>

#include "platform/win32_text.h"

namespace kestova::platform {
namespace {

// The adapter table and its unicast addresses; gateways tell which adapters carry a default route.
constexpr ULONG ADAPTER_FLAGS = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_SKIP_FRIENDLY_NAME |
                                GAA_FLAG_INCLUDE_GATEWAYS;
// Enough for a PC with a dozen adapters; the call says how much more it wants otherwise.
constexpr ULONG FIRST_BUFFER_BYTES = 16 * 1024;
// The table may grow between two calls (an adapter coming up); a few tries are enough.
constexpr int ATTEMPTS = 4;

std::string dotted(const sockaddr_in& address) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address.sin_addr);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

bool has_ipv4_gateway(const IP_ADAPTER_ADDRESSES_LH& adapter) {
  for (auto* gateway = adapter.FirstGatewayAddress; gateway != nullptr; gateway = gateway->Next) {
    const SOCKADDR* address = gateway->Address.lpSockaddr;
    if (address != nullptr && address->sa_family == AF_INET) return true;
  }
  return false;
}

void add_adapter(const IP_ADAPTER_ADDRESSES_LH& adapter, std::vector<Ipv4Interface>& found) {
  if (adapter.OperStatus != IfOperStatusUp) return;
  const bool default_route = has_ipv4_gateway(adapter);
  for (auto* unicast = adapter.FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
    const SOCKADDR* address = unicast->Address.lpSockaddr;
    if (address == nullptr || address->sa_family != AF_INET) continue;
    if (unicast->Address.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in))) continue;
    if (unicast->DadState != IpDadStatePreferred) continue;
    found.push_back({dotted(*reinterpret_cast<const sockaddr_in*>(address)),
                     unicast->OnLinkPrefixLength, default_route});
  }
}

}  // namespace

std::optional<std::vector<Ipv4Interface>> ipv4_interfaces() {
  ULONG bytes = FIRST_BUFFER_BYTES;
  for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
    // 8-byte elements keep the table's structures aligned.
    std::vector<std::uint64_t> buffer(bytes / sizeof(std::uint64_t) + 1);
    auto* table = reinterpret_cast<IP_ADAPTER_ADDRESSES_LH*>(buffer.data());
    const ULONG result = GetAdaptersAddresses(AF_INET, ADAPTER_FLAGS, nullptr, table, &bytes);
    if (result == ERROR_BUFFER_OVERFLOW) continue;
    if (result == ERROR_NO_DATA) return std::vector<Ipv4Interface>{};
    if (result != NO_ERROR) return std::nullopt;
    std::vector<Ipv4Interface> found;
    for (const auto* adapter = table; adapter != nullptr; adapter = adapter->Next) {
      add_adapter(*adapter, found);
    }
    return found;
  }
  return std::nullopt;
}

std::string powershell_program() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0) return {};
    if (length < folder.size()) {
      folder.resize(length);
      break;
    }
    folder.resize(length);
  }
  return win32::narrow(folder + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
}

}  // namespace kestova::platform
