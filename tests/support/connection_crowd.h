// Many loopback connections held by one test at once: opened first, connected (silent, or each
// sending its first bytes at once), then made to send all at once or checked for the server's
// close. Every wait is bounded.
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

  /// Connects every socket to 127.0.0.1:port (opening no descriptor), each sending `first` as
  /// soon as it is connected, before the next one connects; how many got through.
  int connect(int port, const std::string& first = {});

  /// Sends `request` on every connection at once and reads each answer up to the server's close;
  /// how many answers began with `status_line` within `limit`.
  int exchange(const std::string& request, const std::string& status_line,
               std::chrono::milliseconds limit);

  /// Which connections, in the order they were opened, the server has closed within `wait`; for
  /// those it sent nothing to.
  std::vector<bool> closed_by_server(std::chrono::milliseconds wait);

  /// Which connections the server has closed on its side, also those it answered and stopped
  /// sending to: each gets a byte, and then one more after `wait`.
  std::vector<bool> closed_on_server(std::chrono::milliseconds wait);

  /// Closes every connection from this side.
  void close();

 private:
  void settle(std::chrono::milliseconds limit);

  struct Sockets;
  std::unique_ptr<Sockets> sockets_;
};

}  // namespace kestova::support
