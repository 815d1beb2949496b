// The helper's HTTP interface on 127.0.0.1: the connection screen's files and three JSON routes,
// behind the Host and token tests. One accept thread; every connection is served on a detached
// thread of its own and carries one request. Nothing about requests is logged.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kestova::helper {

/// The folder of the screen's files: "shared" beside a packaged program, clients/shared of the
/// source tree in a development build.
std::filesystem::path shared_folder();

/// What the server asks of its helper. The functions run on connection threads, several at once,
/// and may still run after the server was shut down: what they use must stay alive on its own.
struct Surface {
  std::string token;
  std::filesystem::path shared_dir;
  std::function<void()> touch;                    // a GET or POST has begun
  std::function<nlohmann::ordered_json()> state;  // GET api/state
  std::function<nlohmann::ordered_json()> scan;   // POST api/scan
  std::function<nlohmann::ordered_json(const std::string& addr)> connect;  // POST api/connect
};

class HttpServer;

/// A running server, or the OS's reason why none could start.
struct StartedServer {
  std::unique_ptr<HttpServer> server;
  std::string error;
};

class HttpServer {
 public:
  /// Opens, binds and listens on 127.0.0.1 with a port that the system picks (never sharing it
  /// with another socket), then starts the accept loop. The port accepts connections on return.
  static StartedServer start(Surface surface);

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();  // shuts down

  /// The port that the listening socket is bound to.
  int port() const { return port_; }

  /// Stops accepting; returns once the accept loop has ended and the port is closed. Requests
  /// still being served finish on their own threads. Call from one thread; later calls do nothing.
  void shutdown();

 private:
  struct Listener;
  HttpServer(std::unique_ptr<Listener> listener, int port);

  std::unique_ptr<Listener> listener_;
  std::thread accept_thread_;
  int port_;
};

}  // namespace kestova::helper
