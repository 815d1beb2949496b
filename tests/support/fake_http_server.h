// A loopback HTTP server for tests whose every answer the test sets, and which records the
// requests it got. It binds a chosen 127.x address (port 0: a free port) and serves on a thread
// of its own, any number of connections at once, until it is destroyed.
//
//   support::FakeHttpServer server;  // 127.0.5.13, a free port
//   server.answer("/api/health", support::health_reply("1.4.0"));
//   ... probe server.host():server.port() ...
//   EXPECT_EQ(server.requests().at(0).header("Connection"), "close");
//
// A request whose target has no answer gets a 404. An answer is a list of byte pieces, each
// sent after its pause, then the connection is closed, or held open until the client leaves.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestova::support {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Piece {
  std::chrono::milliseconds pause;  // before these bytes are sent
  std::string bytes;
};

struct FakeReply {
  std::vector<Piece> pieces;
  bool hold_open = false;  // after the last piece keep the connection until the client closes it
};

/// A complete answer: status line, `headers`, Content-Length (unless `headers` has one),
/// Connection: close, then `body` as raw bytes.
FakeReply http_reply(int status, std::string body, const Headers& headers = {});

/// A Kestova server's health answer: {"product": "kestova"}, then "version" and "tag" when they are
/// not empty.
std::string health_body(std::string_view version = "", std::string_view tag = "");

/// health_body as a complete 200 answer.
FakeReply health_reply(std::string_view version = "", std::string_view tag = "");

/// A redirect with this Location and an empty body.
FakeReply redirect_reply(int status, std::string location);

/// Reads the request and never answers.
FakeReply silent_reply();

struct FakeRequest {
  std::string method, target, version;
  Headers headers;  // in the order and letter case they came

  /// The first header of this name, compared without letter case; absent when there is none.
  std::optional<std::string> header(std::string_view name) const;
};

class FakeHttpServer {
 public:
  /// Throws std::system_error when the address cannot be bound.
  explicit FakeHttpServer(const std::string& address = "127.0.5.13", int port = 0);
  ~FakeHttpServer();  // drops every connection
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  const std::string& host() const;
  int port() const;

  /// The answer to requests for exactly `target` (path and query), replacing an earlier one.
  void answer(const std::string& target, FakeReply reply);

  /// Bytes sent on every new connection before any request is read: a peer that speaks another
  /// protocol. Empty (the default) sends nothing first.
  void greet(std::string bytes);

  /// Every complete request head received so far, in order of arrival.
  std::vector<FakeRequest> requests() const;

  /// Connections accepted so far.
  int connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestova::support
