// Server address texts and the admission rule: only private IPv4 networks and this PC's loopback.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestova::net {

inline constexpr int DEFAULT_PORT = 8300;

struct PrivateNet {
  const char* network;
  int prefix;
};

/// The networks a server may lie in: nothing the launcher opens may be on the internet.
inline constexpr std::array<PrivateNet, 4> PRIVATE_NETS{{
    {"10.0.0.0", 8},
    {"172.16.0.0", 12},
    {"192.168.0.0", 16},
    {"127.0.0.0", 8},
}};

inline constexpr const char* ADDRESS_EMPTY = "서버 주소를 넣어 주세요 (예: 192.168.0.13)";
inline constexpr const char* ADDRESS_SHAPE =
    "주소 모양이 아니에요 — 숫자와 점으로 넣어 주세요 (예: 192.168.0.13)";
inline constexpr const char* ADDRESS_PORT = "포트 번호가 틀렸어요 (보통 8300)";
inline constexpr const char* ADDRESS_NUMBERS = "IP 주소 숫자가 틀렸어요 (예: 192.168.0.13)";

/// The address-parse error; what() is one of the messages above, meant for the user as it is.
class AddressError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ParsedAddress {
  std::string host;  // an IPv4 address text or a name, as typed
  int port;
};

/// Reads an address as a user types it ("http://192.168.0.13:8300/web/", "Reception-PC").
/// Throws AddressError. Never looks a name up.
ParsedAddress parse_addr(std::string_view text, int default_port = DEFAULT_PORT);

/// The value of a strict dotted-decimal IPv4 text (four parts, no leading zeros, nothing around
/// it).
std::optional<std::uint32_t> parse_ipv4(std::string_view text);

/// True when `ip` is an IPv4 address text inside one of PRIVATE_NETS.
bool is_private(std::string_view ip);

struct Admission {
  bool admitted;
  std::string
      address;  // the IPv4 text to connect to; on refusal the host if dotted-numeric, else ""
};

/// IPv4 address texts of a name, absent when the lookup failed.
using Resolver = std::function<std::optional<std::vector<std::string>>(const std::string& name)>;

/// Admits a host whose address, or every address its name resolves to, is private. An empty
/// `resolver` means the platform's. Never fails; may block while the platform resolves a name.
Admission allowed_host(std::string_view host, const Resolver& resolver = {});

}  // namespace kestova::net
