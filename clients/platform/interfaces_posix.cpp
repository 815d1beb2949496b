#include "platform/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>

namespace kestova::platform {

std::optional<std::vector<std::pair<std::string, int>>> ipv4_interfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::vector<std::pair<std::string, int>>{};
  std::vector<std::pair<std::string, int>> found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
    int prefix = 32;
    if (entry->ifa_netmask != nullptr) {
      const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
      prefix = std::popcount(ntohl(mask->sin_addr.s_addr));
    }
    found.emplace_back(text, prefix);
  }
  ::freeifaddrs(list);
  return found;
}

std::string powershell_program() {
  return "powershell.exe";
}

}  // namespace kestova::platform
