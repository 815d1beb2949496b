// Many loopback connections held by one test at once: opened first, connected without sending a
// byte, then made to send all at once or checked for the server's close. Every wait is bounded.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kestova::support {

class ConnectionCrowd {
 public:
  /// Opens `count` sockets; nothing is connected yet.
  explicit ConnectionCrowd(int count);
  ~ConnectionCrowd();
  ConnectionCrowd(const ConnectionCrowd&) = delete;
  ConnectionCrowd& operator=(const ConnectionCrowd&) = delete;

  /// Connects every socket to 127.0.0.1:port (opening no descriptor); how many got through.
  int connect(int port);

  /// Sends `request` on every connection at once and reads each answer up to the server's close;
  /// how many answers began with `status_line` within `limit`.
  int exchange(const std::string& request, const std::string& status_line,
               std::chrono::milliseconds limit);

  /// Which connections, in the order they were opened, the server has closed within `wait`.
  std::vector<bool> closed_by_server(std::chrono::milliseconds wait);

  /// Closes every connection from this side.
  void close();

 private:
  void settle(std::chrono::milliseconds limit);

  struct Sockets;
  std::unique_ptr<Sockets> sockets_;
};

}  // namespace kestova::support
