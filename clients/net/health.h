// The health probe: is there a Kestova server at this host and port?
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "net/server_info.h"

namespace kestova::net {

/// One GET of /api/health, straight to `host` (an IPv4 address text; nothing is looked up, no
/// proxy is ever used). `timeout` bounds the connection attempt and each wait for data; the whole
/// exchange, every redirect included, ends after 4 time-outs. Redirects within the private
/// networks are followed, at most 10. Absent for every failure. Safe on any thread.
std::optional<ServerInfo> health(
    const std::string& host, int port,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

/// "http://host:port/web/", the host as it is.
std::string app_url(std::string_view host, int port);

}  // namespace kestova::net
