// The one decision of a normal start: the saved server, a single found server, or the connection
// screen.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "net/local_nets.h"
#include "net/scan.h"
#include "net/server_info.h"

namespace kestova::launcher {

struct Resolution {
  std::string mode;                   // "saved", "found1" or "page"
  std::string url;                    // the app URL; "" in mode "page"
  std::optional<std::string> server;  // modes "saved" and "found1"
  std::vector<net::ServerInfo> found;
  std::optional<std::string> reason;  // mode "page": why nothing was found, or ""
};

/// How far a resolution has come, for a window on another thread; written by `resolve` only.
struct ResolveProgress {
  std::atomic<bool> saved_gone{false};  // the saved server was tried and did not answer
  net::ScanProgress scan;
};

/// Tries the saved server (unless `setup`), else scans `port` and saves a single found server.
/// `nets` replaces the PC's own network list in the scan; `progress`, when given, follows it.
Resolution resolve(int port, const std::string& saved, bool setup, bool include_local,
                   const std::optional<net::NetworkList>& nets = std::nullopt,
                   ResolveProgress* progress = nullptr);

}  // namespace kestova::launcher
