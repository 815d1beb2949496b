/*
 * Finds this PC's private IPv4 networks by asking one source after another until one gives a pair.
 * The adapter list is split by default route, PowerShell's JSON is read when that list can't be
 * had, and the host name and a UDP route serve as the last resort. All three paths pass their
 * addresses through the same filter, so loopback and non-private addresses never get out. Failures
 * along the way turn into missing entries or an empty list and are not reported.
 */
#include "net/local_nets.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "common/utf8.h"
#include "net/address.h"
#include "platform/capture.h"
#include "platform/interfaces.h"

namespace kestova::net {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

constexpr const char* POWERSHELL_PIPELINE =
    "Get-NetIPAddress -AddressFamily IPv4 | Where-Object {$_.AddressState -eq 'Preferred'} | "
    "Select-Object IPAddress,PrefixLength | ConvertTo-Json -Compress";
constexpr int ASSUMED_PREFIX = 24;
constexpr const char* ROUTE_PROBE_ADDRESS = "10.255.255.255";
constexpr unsigned short ROUTE_PROBE_PORT = 1;

// Loopback is ruled out here by its text, so the result does not depend on how is_private treats
// it.
bool own_private(const std::string& address) {
  return !address.starts_with("127.") && is_private(address);
}

// A missing or null address becomes empty text, which the private check turns down: the entry is
// skipped and the reading goes on.
std::string address_text(const json& entry) {
  const auto member = entry.find("IPAddress");
  if (member == entry.end() || member->is_null()) return {};
  return member->is_string() ? member->get<std::string>() : member->dump();
}

int saturated(double value) {
  constexpr double LOW = std::numeric_limits<int>::min(), HIGH = std::numeric_limits<int>::max();
  // Clamped before the cast, because converting a double outside int's range is undefined. 25.9
  // gives 25 and 1e12 gives 2147483647.
  return static_cast<int>(std::trunc(std::clamp(value, LOW, HIGH)));
}

// A number loses its fraction; text must hold a decimal integer; "nothing" means the default.
std::optional<int> prefix_length(const json& entry) {
  const auto member = entry.find("PrefixLength");
  if (member == entry.end() || member->is_null()) return ASSUMED_PREFIX;
  const json& value = *member;
  // False counts as "nothing" and gives 24; true has no meaning as a length, and the absent result
  // makes read_powershell stop.
  if (value.is_boolean()) {
    if (!value.get<bool>()) return ASSUMED_PREFIX;
    return std::nullopt;
  }
  if (value.is_number()) {
    const int prefix = saturated(value.get<double>());
    // Zero is tested before truncation: 0 gives 24, whereas 0.5 gives 0.
    return value.get<double>() == 0 ? ASSUMED_PREFIX : prefix;
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view text = value.get_ref<const std::string&>();
  // Tested before the blanks are stripped: empty text means 24, but text of blanks alone ends up
  // as no number and is refused.
  if (text.empty()) return ASSUMED_PREFIX;
  // The cast matters: isspace is undefined for negative char values.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  // from_chars does not accept a leading plus, so one is removed first: " +23 " gives 23.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int prefix = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), prefix);
  // The whole text must be used up: "2x" parses as 2 but stops at the x and is refused, as is a
  // number too large for int.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return prefix;
}

// A PC's virtual switches, host-only networks and VPNs may be listed before its LAN and fill the
// scan's candidates: the interfaces that carry the default route lead.
NetworkList adapter_list(const std::vector<platform::Ipv4Interface>& interfaces) {
  NetworkList routed, others;
  for (const auto& entry : interfaces) {
    if (!own_private(entry.address)) continue;
    (entry.default_route ? routed : others).emplace_back(entry.address, entry.prefix);
  }
  // Nothing is sorted or merged, so an address listed twice comes back twice.
  routed.insert(routed.end(), others.begin(), others.end());
  return routed;
}

NetworkList first_source(const NetSources& sources) {
  const auto interfaces = sources.interfaces ? sources.interfaces() : platform::ipv4_interfaces();
  // A list that is present but empty counts as an answer: PowerShell is not asked, and local_nets
  // goes on to the fallback.
  if (interfaces) return adapter_list(*interfaces);
  const std::vector<std::string> argv = detail::powershell_argv();
  return detail::read_powershell(sources.run ? sources.run(argv, POWERSHELL_LIMIT)
                                             : platform::run_captured(argv, POWERSHELL_LIMIT));
}

void add_host_name_addresses(asio::io_context& io, std::set<std::string>& found) {
  boost::system::error_code error;
  const std::string name = asio::ip::host_name(error);
  if (error) return;
  asio::ip::udp::resolver resolver(io);
  // No AI_ADDRCONFIG: the name's addresses as the hosts file or DNS give them.
  const auto answers =
      resolver.resolve(asio::ip::udp::v4(), name, "", asio::ip::resolver_base::flags(), error);
  if (error) return;
  for (const auto& answer : answers) found.insert(answer.endpoint().address().to_string());
}

// Connecting a UDP socket sends nothing: the system only picks the route and its local address.
void add_route_address(asio::io_context& io, std::set<std::string>& found) {
  boost::system::error_code error;
  asio::ip::udp::socket socket(io);
  socket.open(asio::ip::udp::v4(), error);
  if (error) return;
  socket.connect({asio::ip::make_address_v4(ROUTE_PROBE_ADDRESS), ROUTE_PROBE_PORT}, error);
  if (error) return;
  const auto local = socket.local_endpoint(error);
  if (!error) found.insert(local.address().to_string());
}

NetworkList fallback() {
  // Never run: both look-ups use blocking calls. Each leaves the set alone when it fails, so the
  // other can still contribute.
  asio::io_context io;
  std::set<std::string> found;
  add_host_name_addresses(io, found);
  add_route_address(io, found);
  return detail::fallback_list({found.begin(), found.end()});
}

}  // namespace

nlohmann::ordered_json to_json(const NetworkList& nets) {
  // Starting from an array makes an empty list come out as [] and not null. It also keeps each
  // pair an array; on an object, push_back would take the text and number as a key and its value.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& [address, prefix] : nets) list.push_back({address, prefix});
  return list;
}

NetworkList local_nets(const NetSources& sources) {
  NetworkList nets = first_source(sources);
  // Also reached when the source answered but listed nothing private.
  if (!nets.empty()) return nets;
  return fallback();
}

namespace detail {

std::vector<std::string> powershell_argv() {
  return {platform::powershell_program(), "-NoProfile", "-NonInteractive", "-Command",
          POWERSHELL_PIPELINE};
}

NetworkList read_powershell(const std::optional<std::string>& output) {
  const std::string text = output && !output->empty() ? common::decode_utf8_lossy(*output) : "[]";
  // Parsing without exceptions: error text or blanks in place of JSON give a discarded value, and
  // so an empty list.
  const json value = json::parse(text, nullptr, false);
  if (value.is_discarded()) return {};
  // ConvertTo-Json writes a single entry as a bare object, which is wrapped here so that one loop
  // handles both forms.
  const json entries = value.is_array() ? value : json::array({value});
  NetworkList nets;
  for (const json& entry : entries) {
    if (!entry.is_object()) break;
    const std::optional<int> prefix = prefix_length(entry);
    // Checked before the address, so an unreadable prefix ends the reading even on an entry whose
    // address would have been skipped.
    if (!prefix) break;
    std::string address = address_text(entry);
    if (own_private(address)) nets.emplace_back(std::move(address), *prefix);
  }
  return nets;
}

NetworkList fallback_list(const std::vector<std::string>& addresses) {
  const std::set<std::string> sorted(addresses.begin(), addresses.end());
  NetworkList nets;
  for (const std::string& address : sorted) {
    if (own_private(address)) nets.emplace_back(address, ASSUMED_PREFIX);
  }
  return nets;
}

}  // namespace detail
}  // namespace kestova::net
