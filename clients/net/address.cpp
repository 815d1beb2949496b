/*
 * Turns typed server text into a host and a port, and decides whether that host may be contacted.
 * `parse_addr` works on code points: it strips white space, scheme and path, splits off the port,
 * and throws `AddressError` when a part doesn't fit. `allowed_host` then takes the host and gives
 * back the address to connect to, admitting it only when all it stands for lies in `PRIVATE_NETS`.
 * Both rely on `parse_ipv4`, so they agree on what a numeric address is.
 */
#include "net/address.h"

#include <algorithm>

#include "common/utf8.h"
#include "common/white_space.h"
#include "platform/resolver.h"

namespace kestova::net {
namespace {

// A digit's value is its distance from `zero`: full-width 3 is U+FF13, its zero U+FF10, which
// gives 3.
struct DigitRun {
  char32_t first, last, zero;
};

// Any script's digits count in a port: a port typed with a CJK input method comes full-width.
constexpr DigitRun DIGITS[] = {
#include "net/unicode_digits.inc"
};

// Finds the first run that ends at or after `c`, so the table must be sorted and free of overlaps.
// A character in a gap between runs lands on the next run and fails the test against `first`.
std::optional<int> digit_value(char32_t c) {
  const auto run = std::partition_point(std::begin(DIGITS), std::end(DIGITS),
                                        [c](const DigitRun& r) { return r.last < c; });
  if (run == std::end(DIGITS) || c < run->first) return std::nullopt;
  return static_cast<int>(c - run->zero);
}

bool is_ascii_digit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_scheme_char(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '.' || c == '-';
}
bool is_host_char(char32_t c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '.' || c == '_' || c == '-';
}

// Looks at the characters only: "1.2.3" and "..." pass too, so `parse_ipv4` has to decide whether
// it is an address.
bool is_dotted_numeric(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(),
                                      [](char c) { return is_ascii_digit(c) || c == '.'; });
}

// Invalid bytes become U+FFFD, which no rule below accepts.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    out += common::next_code_point(text, pos).value_or(common::REPLACEMENT_CHARACTER);
  }
  return out;
}

std::u32string_view trim(std::u32string_view text) {
  while (!text.empty() && common::is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && common::is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

// Only "://" makes the leading word a scheme, so "localhost:8300" keeps its host.
std::u32string_view without_scheme(std::u32string_view text) {
  if (text.empty() || !is_ascii_letter(text.front())) return text;
  std::size_t end = 1;
  while (end < text.size() && is_scheme_char(text[end])) ++end;
  if (text.substr(end).starts_with(U"://")) text.remove_prefix(end + 3);
  return text;
}

std::optional<int> port_value(std::u32string_view digits) {
  // Five digits can't overflow the int. 99999 passes here and is refused by the caller's range
  // check, while a sixth digit counts as a wrong shape.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int value = 0;
  for (const char32_t c : digits) {
    const std::optional<int> digit = digit_value(c);
    if (!digit) return std::nullopt;
    value = value * 10 + *digit;
  }
  return value;
}

}  // namespace

ParsedAddress parse_addr(std::string_view text, int default_port) {
  const std::u32string points = code_points(text);
  std::u32string_view rest = trim(points);
  if (rest.empty()) throw AddressError(ADDRESS_EMPTY);
  rest = without_scheme(rest);
  rest = trim(rest.substr(0, rest.find_first_of(U"/?#")));

  const std::size_t host_end =
      std::find_if_not(rest.begin(), rest.end(), is_host_char) - rest.begin();
  if (host_end == 0) throw AddressError(ADDRESS_SHAPE);
  int port = default_port;
  if (host_end < rest.size()) {
    // Anything but a colon after the host is refused, and so is a colon with no digits behind it.
    const std::optional<int> given =
        rest[host_end] == ':' ? port_value(rest.substr(host_end + 1)) : std::nullopt;
    if (!given) throw AddressError(ADDRESS_SHAPE);
    port = *given;
  }
  // This covers the default port as well as a typed one.
  if (port < 1 || port > 65535) throw AddressError(ADDRESS_PORT);

  // The host took ASCII characters only.
  std::string host(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(host_end));
  if (is_dotted_numeric(host) && !parse_ipv4(host)) throw AddressError(ADDRESS_NUMBERS);
  return {std::move(host), port};
}

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::uint32_t value = 0;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::size_t start = pos;
    unsigned number = 0;
    while (pos < text.size() && pos - start < 3 && is_ascii_digit(text[pos])) {
      number = number * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    const std::size_t length = pos - start;
    if (length == 0 || number > 255 || (length > 1 && text[start] == '0')) return std::nullopt;
    value = value << 8 | number;
  }
  if (pos != text.size()) return std::nullopt;
  return value;
}

bool is_private(std::string_view ip) {
  const std::optional<std::uint32_t> address = parse_ipv4(ip);
  if (!address) return false;
  return std::any_of(PRIVATE_NETS.begin(), PRIVATE_NETS.end(), [&](const PrivateNet& net) {
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 is handled apart; prefix 12 gives
    // 0xFFF00000.
    const std::uint32_t mask = net.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - net.prefix);
    // The result is used unchecked, so each network in `PRIVATE_NETS` must be a valid IPv4
    // address.
    return (*address & mask) == (*parse_ipv4(net.network) & mask);
  });
}

Admission allowed_host(std::string_view host, const Resolver& resolver) {
  if (is_private(host)) return {true, std::string(host)};
  // A dotted-numeric host is an address or a typing error, never a name to look up.
  if (is_dotted_numeric(host)) return {false, std::string(host)};
  const std::string name(host);
  std::optional<std::vector<std::string>> found =
      resolver ? resolver(name) : platform::resolve_ipv4(name);
  if (!found) return {false, {}};
  std::vector<std::string>& addresses = *found;
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  // One public address among private ones is enough to refuse: the name could lead outside.
  if (addresses.empty() || !std::all_of(addresses.begin(), addresses.end(), is_private))
    return {false, {}};
  return {true, addresses.front()};
}

}  // namespace kestova::net
