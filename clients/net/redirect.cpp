/*
 * Resolves the Location of a redirect against the target that sent it, and yields a next target
 * only when that stays plain HTTP on a private IPv4 address. split cuts the text into views,
 * follow_location takes host, path and query from them or from the current target, and a path that
 * came from the reference loses its dot segments. Path and query are percent-encoded last, so the
 * dot rules see the text as it was received. No state is kept between calls.
 */
#include "net/redirect.h"

#include <cstdio>
#include <tuple>

#include "net/address.h"

namespace kestova::net {
namespace {

constexpr int HTTP_PORT = 80;

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_scheme_char(char c) {
  return is_letter(c) || is_digit(c) || c == '+' || c == '.' || c == '-';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The parts of a URI reference; the fragment is dropped, it never reaches the server.
struct Reference {
  std::optional<std::string_view> scheme, authority, query;
  std::string_view path;
};

Reference split(std::string_view text) {
  Reference ref;
  // The fragment goes first, so a ':', '/' or '?' behind the '#' is never taken for a delimiter.
  // Without a '#', find gives npos and the whole text stays.
  text = text.substr(0, text.find('#'));
  if (!text.empty() && is_letter(text.front())) {
    std::size_t end = 1;
    while (end < text.size() && is_scheme_char(text[end])) ++end;
    // Only a colon makes the run a scheme: "health2" runs to the end of the text and stays a path.
    if (end < text.size() && text[end] == ':') {
      ref.scheme = text.substr(0, end);
      text.remove_prefix(end + 1);
    }
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const std::size_t end = text.find_first_of("/?");
    ref.authority = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  if (const std::size_t mark = text.find('?'); mark != std::string_view::npos) {
    // "/h?" gives a query that is present but empty, "/h" gives none; follow_location writes the
    // '?' back only for the first.
    ref.query = text.substr(mark + 1);
    text = text.substr(0, mark);
  }
  ref.path = text;
  return ref;
}

void drop_last_segment(std::string& output) {
  const std::size_t slash = output.rfind('/');
  output.erase(slash == std::string::npos ? 0 : slash);
}

// "/a/b/../c/./d" becomes "/a/c/d", the standard way.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  // "/a/./b/../../c/." builds "/a", then "/a/b", loses both to the two "..", builds "/c" and ends
  // as "/c/". A ".." too many finds the output empty and changes nothing.
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./") || input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../")) {
      input.remove_prefix(3);
      drop_last_segment(output);
    } else if (input == "/..") {
      input = "/";
      drop_last_segment(output);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      // Searching from 1 keeps a leading slash with its segment.
      const std::size_t end = input.find('/', 1);
      output += input.substr(0, end);
      input = end == std::string_view::npos ? std::string_view() : input.substr(end);
    }
  }
  return output;
}

// The host must be a private IPv4 text: no credentials, no name, no IPv6.
std::optional<std::pair<std::string, int>> private_authority(std::string_view authority) {
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  const std::size_t colon = authority.find(':');
  // The first colon ends the host, so "[::1]:8300" leaves just "[" for is_private to judge.
  const std::string host(authority.substr(0, colon));
  if (!is_private(host)) return std::nullopt;
  if (colon == std::string_view::npos || colon + 1 == authority.size()) return {{host, HTTP_PORT}};
  const std::string_view digits = authority.substr(colon + 1);
  // Five digits reach 99999 at most, so the sum below cannot overflow an int before its range is
  // checked.
  if (digits.size() > 5) return std::nullopt;
  int port = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return {{host, port}};
}

// A request line carries no blanks, controls or raw non-ASCII bytes.
std::string percent_encoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // As a negative char, 0xED would be widened and print as more than two hex digits. A '%'
    // passes unchanged, so escapes already in the text are not encoded twice.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::optional<HttpTarget> follow_location(const HttpTarget& from, std::string_view location) {
  const Reference ref = split(location);
  // A scheme needs an authority too: "http:/api/health" is refused rather than resolved against
  // the current host.
  if (ref.scheme && (!equals_ignoring_case(*ref.scheme, "http") || !ref.authority))
    return std::nullopt;

  const std::size_t mark = from.target.find('?');
  const std::string_view base_path = std::string_view(from.target).substr(0, mark);
  const std::optional<std::string_view> base_query =
      mark == std::string::npos ? std::nullopt
                                : std::optional(std::string_view(from.target).substr(mark + 1));

  HttpTarget next{from.host, from.port, {}};
  std::string path;
  std::optional<std::string_view> query = ref.query;
  if (ref.authority) {
    const auto host_port = private_authority(*ref.authority);
    if (!host_port) return std::nullopt;
    std::tie(next.host, next.port) = *host_port;
    path = remove_dot_segments(ref.path);
  } else if (ref.path.empty()) {
    path = base_path;
    // Only a reference without a '?' inherits the query; "?" alone replaces it with an empty one.
    if (!query) query = base_query;
  } else if (ref.path.front() == '/') {
    path = remove_dot_segments(ref.path);
  } else {
    // The reference replaces what follows the last slash: "/api/health" and "health2" merge to
    // "/api/health2".
    const std::size_t slash = base_path.rfind('/');
    const std::string merged =
        std::string(base_path.substr(0, slash == std::string_view::npos ? 0 : slash + 1)) +
        std::string(ref.path);
    path = remove_dot_segments(merged);
  }
  if (path.empty() || path.front() != '/') next.target = '/';
  next.target += percent_encoded(path);
  if (query) {
    next.target += '?';
    next.target += percent_encoded(*query);
  }
  return next;
}

}  // namespace kestova::net
