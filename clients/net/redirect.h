// Where a redirect of the health probe may lead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestova::net {

/// One plain-HTTP request target: the host's IPv4 text, the port, and the path with its query.
struct HttpTarget {
  std::string host;
  int port = 0;
  std::string target;  // "/api/health"
};

/// The target that a redirect's Location leads to, resolved against `from`. Absent unless it is
/// plain HTTP to an IPv4 address text that is_private admits (a relative Location keeps `from`'s
/// host): a redirect must not carry the probe off the private networks, nor into a name lookup.
std::optional<HttpTarget> follow_location(const HttpTarget& from, std::string_view location);

}  // namespace kestova::net
