#include "platform/interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <bit>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

namespace kestova::platform {
namespace {

constexpr const char* ROUTE_TABLE = "/proc/net/route";
constexpr std::string_view ANY = "00000000";

// The indexes of the interfaces that the main table routes 0.0.0.0/0 through. Unreadable or
// foreign lines count as no default route.
std::set<unsigned> default_route_interfaces() {
  std::set<unsigned> found;
  std::ifstream table(ROUTE_TABLE);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, mask;
    unsigned flags = 0, references = 0, use = 0, metric = 0;
    fields >> name >> destination >> gateway >> std::hex >> flags >> std::dec >> references >>
        use >> metric >> mask;
    if (!fields || destination != ANY || mask != ANY || (flags & RTF_UP) == 0) continue;
    if (const unsigned index = ::if_nametoindex(name.c_str())) found.insert(index);
  }
  return found;
}

// getifaddrs names a labelled address "eth0:1"; the interface is the part before the colon.
unsigned interface_index(std::string_view address_name) {
  return ::if_nametoindex(std::string(address_name.substr(0, address_name.find(':'))).c_str());
}

}  // namespace

std::optional<std::vector<Ipv4Interface>> ipv4_interfaces() {
  // A failure leaves no other source to ask on this platform: the list is then empty.
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::vector<Ipv4Interface>{};
  const std::set<unsigned> routed = default_route_interfaces();
  std::vector<Ipv4Interface> found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    // Up and with a carrier: an unplugged cable or a switch that is off leaves IFF_RUNNING clear,
    // as it leaves the adapter out of the Windows list.
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_RUNNING) == 0) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
    int prefix = 32;
    if (entry->ifa_netmask != nullptr) {
      const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
      prefix = std::popcount(ntohl(mask->sin_addr.s_addr));
    }
    const bool default_route = !routed.empty() && routed.contains(interface_index(entry->ifa_name));
    found.push_back({text, prefix, default_route});
  }
  ::freeifaddrs(list);
  return found;
}

std::string powershell_program() {
  return "powershell.exe";
}

}  // namespace kestova::platform
