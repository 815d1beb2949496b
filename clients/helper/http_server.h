// The helper's HTTP interface on 127.0.0.1: the connection screen's files and three JSON routes,
// behind the Host and token tests. One thread runs the accept loop and every connection's reads
// and writes on one I/O context, with deadlines; a complete request's work (a file, the state, a
// rescan, a probe) runs on a detached thread of its own. A connection carries one request. Nothing
// about requests is logged.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kestova::helper {

/// The folder of the screen's files: "shared" beside a packaged program, clients/shared of the
/// source tree in a development build.
std::filesystem::path shared_folder();

/// Whether every file of the screen is in `dir`.
bool screen_files_present(const std::filesystem::path& dir);

/// The request header by which the screen marks what it does of its own accord (its automatic
/// looks and the connect that follows one), so that they don't count as the user's activity.
inline constexpr const char* LOOK_HEADER = "Kestova-Look";
/// The header on the state's answer that tells the screen to connect by nothing but a choice
/// (the user asked to change the server). Absent otherwise.
inline constexpr const char* SETUP_HEADER = "Kestova-Setup";

/// What the server asks of its helper. `touch` runs on the server's own thread and must not wait
/// for anything; the others run on request threads, several at once. All may still run after the
/// server was shut down: what they use must stay alive on its own.
struct Surface {
  std::string token;
  std::filesystem::path shared_dir;
  bool setup = false;           // answers the state with SETUP_HEADER
  std::function<void()> touch;  // a GET or POST not marked with LOOK_HEADER has begun
  std::function<nlohmann::ordered_json()> state;                           // GET api/state
  std::function<nlohmann::ordered_json()> scan;                            // POST api/scan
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

  /// Stops accepting and closes the connections that have sent no complete request (their head or
  /// their body still to come), so that no request begins afterwards; returns once the port is
  /// closed. Requests at work are still answered, after which the server's thread ends. Call from
  /// one thread; later calls do nothing.
  void shutdown();

  struct Loop;

 private:
  explicit HttpServer(std::shared_ptr<Loop> loop);
  static StartedServer listen(std::shared_ptr<Loop> loop);

  std::shared_ptr<Loop> loop_;
  int port_;
  bool stopped_ = false;
};

}  // namespace kestova::helper
