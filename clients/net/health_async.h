// The health probe as an asynchronous operation, for running many at once on one io_context.
// Boost in it: included only by the net .cpp files.
#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "net/server_info.h"

namespace kestova::net {

/// Starts the probe that health() describes on `io`; `done` runs on one of the threads running
/// `io`, exactly once, after async_health has returned (never inside it). Probes share nothing,
/// so any number may run on one context. If `io` stops for good first, `done` never runs.
void async_health(boost::asio::io_context& io, std::string host, int port,
                  std::chrono::milliseconds timeout,
                  std::function<void(std::optional<ServerInfo>)> done);

}  // namespace kestova::net
