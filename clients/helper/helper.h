// The connection helper: the state and the actions behind one showing of the connection screen,
// and its HTTP server (http_server.h) on 127.0.0.1.
//
// Lifetime: the request threads and the close timer are detached and may outlive this object;
// they share its state through shared ownership, so destroying a Helper (which also shuts its
// server down) never leaves them with freed memory.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/local_nets.h"
#include "net/server_info.h"

namespace kestova::helper {

/// Idle limit of wait in seconds: 20 minutes since the start of the last request.
inline constexpr double IDLE_S = 1200;

class HttpServer;

/// Why the screen is shown: a start that found no single server may connect by itself once a
/// server comes up; a user who asked to change the server (--setup) chooses alone.
enum class Purpose { start, setup };

class Helper {
 public:
  /// `port` is the Kestova server port (the default of typed addresses and of every rescan), not
  /// the helper's own. `nets` replaces the PC's networks in rescans; `shared_dir` the folder of
  /// the screen's files. Nothing listens yet.
  Helper(int port, std::vector<net::ServerInfo> found, std::string saved, std::string reason,
         Purpose purpose = Purpose::start, bool include_local = true,
         std::optional<net::NetworkList> nets = std::nullopt,
         std::optional<std::filesystem::path> shared_dir = std::nullopt);
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper();

  /// {"version", "port", "saved", "found", "reason", "platform"}
  nlohmann::ordered_json state() const;

  /// Scans anew, and probes the saved server where the scan can't reach it (behind a router, or
  /// on another port); keeps the list: {"found": [...]}, the saved server last.
  nlohmann::ordered_json do_scan();

  /// Parses, admits, probes and saves the address: {"ok": false, "msg"} or {"ok": true, "url"}.
  /// After a success the helper ends 4 seconds later. Throws state::SaveError when the saved
  /// server file can't be written; nothing has changed then.
  nlohmann::ordered_json do_connect(const std::string& addr);

  struct Serving {
    std::string url;    // the page URL, with the helper's port and token
    std::string error;  // the OS's reason when the server could not start
  };
  /// Starts the HTTP server; its port accepts connections on return. Call once.
  Serving serve();

  /// Blocks until 4 seconds after a successful connect, or until more than `idle_s` seconds have
  /// passed since the start of the last GET or POST that was not one of the screen's automatic
  /// looks; then stops the server.
  void wait(double idle_s = IDLE_S);

  /// {} or, after a successful connect, {"ok", "server", "url", "version"}.
  nlohmann::ordered_json result() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
  std::unique_ptr<HttpServer> httpd_;
};

}  // namespace kestova::helper
