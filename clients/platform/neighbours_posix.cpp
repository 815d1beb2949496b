#include "platform/neighbours.h"

#include <arpa/inet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/posix_fd.h"

namespace kestova::platform {
namespace {

constexpr const char* NEIGH_SETTINGS = "/proc/sys/net/ipv4/neigh";
constexpr const char* RETRANS_FILE = "retrans_time_ms";
// A dump of a few thousand entries comes in a few dozen reads; a kernel that never ends one is
// not read beyond this.
constexpr int MAX_READS = 4096;

std::optional<NeighbourState> state_of(std::uint16_t nud) {
  if (nud & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT | NUD_NOARP))
    return NeighbourState::resolved;
  if (nud & NUD_INCOMPLETE) return NeighbourState::pending;
  if (nud & NUD_FAILED) return NeighbourState::failed;
  return std::nullopt;  // NUD_NONE: made, not yet asked
}

// One RTM_NEWNEIGH message: an IPv4 entry with its destination, or nothing.
std::optional<Neighbour> parse(const nlmsghdr* message) {
  if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) return std::nullopt;
  const auto* entry = static_cast<const ndmsg*>(NLMSG_DATA(message));
  if (entry->ndm_family != AF_INET) return std::nullopt;
  const std::optional<NeighbourState> state = state_of(entry->ndm_state);
  if (!state) return std::nullopt;
  int left = static_cast<int>(message->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
  for (auto* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(entry) +
                                                         NLMSG_ALIGN(sizeof(ndmsg)));
       RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
    if (attribute->rta_type != NDA_DST || RTA_PAYLOAD(attribute) != sizeof(in_addr)) continue;
    in_addr address;
    std::memcpy(&address, RTA_DATA(attribute), sizeof address);
    return Neighbour{ntohl(address.s_addr), *state};
  }
  return std::nullopt;
}

std::optional<std::vector<Neighbour>> dump() {
  const posix::Fd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (socket.get() < 0) return std::nullopt;
  // The scan waits on this read: a dump that stalls is given up, not waited out.
  const timeval patience{1, 0};
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience) != 0)
    return std::nullopt;
  struct {
    nlmsghdr header;
    ndmsg body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETNEIGH;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.body.ndm_family = AF_INET;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof request))
    return std::nullopt;

  std::vector<Neighbour> found;
  // Aligned for the netlink headers; the size the kernel's own dumps use per read.
  alignas(nlmsghdr) std::array<char, 32768> buffer;
  for (int read = 0; read < MAX_READS; ++read) {
    const ssize_t size = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
    if (size < 0 && errno == EINTR) continue;
    if (size <= 0) return std::nullopt;
    int left = static_cast<int>(size);
    for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_seq != request.header.nlmsg_seq) continue;
      if (message->nlmsg_type == NLMSG_DONE) return found;
      if (message->nlmsg_type == NLMSG_ERROR) return std::nullopt;
      if (message->nlmsg_type != RTM_NEWNEIGH) continue;
      if (const std::optional<Neighbour> entry = parse(message)) found.push_back(*entry);
    }
  }
  return std::nullopt;
}

// The slowest interface's ARP retry interval, as the kernel is set; its default when unreadable.
std::chrono::milliseconds retransmit_time() {
  std::chrono::milliseconds longest{0};
  std::error_code error;
  for (const auto& interface : std::filesystem::directory_iterator(NEIGH_SETTINGS, error)) {
    if (interface.path().filename() == "lo") continue;
    std::ifstream file(interface.path() / RETRANS_FILE);
    long long milliseconds = 0;
    if (file >> milliseconds && milliseconds > 0)
      longest = std::max(longest, std::chrono::milliseconds(milliseconds));
  }
  return longest.count() > 0 ? longest : NeighbourTable{}.retransmit;
}

}  // namespace

std::optional<NeighbourTable> neighbour_table() {
  std::optional<std::vector<Neighbour>> entries = dump();
  if (!entries) return std::nullopt;
  return NeighbourTable{std::move(*entries), retransmit_time()};
}

}  // namespace kestova::platform
