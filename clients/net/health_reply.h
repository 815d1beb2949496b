// One answer to the health request: read from the connection's bytes as they arrive, then judged.
// No sockets here, so the same code serves the probe, its tests and the fuzzer.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/redirect.h"
#include "net/server_info.h"

namespace kestova::net {

/// No server can make the probe read more of a body than this.
inline constexpr std::size_t BODY_CAP = 65536;

/// The most bytes a single read of the answer asks for.
inline constexpr std::size_t READ_SIZE = 4096;

/// The server that a health answer's body (its first BODY_CAP bytes at most) describes: a JSON
/// object, without a byte-order mark, whose "product" is exactly "kestova"; text nested deeper
/// than common::MAX_JSON_DEPTH is no answer. `host` and `port` go into the result as they are.
std::optional<ServerInfo> server_from_body(const std::string& host, int port,
                                           std::string_view body);

/// What a complete answer means for the probe: at most one of the two is set.
struct Verdict {
  std::optional<ServerInfo> server;
  std::optional<HttpTarget> redirect;  // a redirect the probe may follow
};

class HealthReply {
 public:
  enum class Progress { more, complete, failed };

  HealthReply();
  ~HealthReply();
  HealthReply(const HealthReply&) = delete;
  HealthReply& operator=(const HealthReply&) = delete;

  /// How many bytes the next read may ask for: a read never takes the body past BODY_CAP.
  std::size_t wanted() const;

  /// Takes the bytes that arrived. `complete` once the header of an answer that is not 2xx has
  /// arrived, or the body has ended or reached BODY_CAP; `failed` for anything not HTTP.
  Progress feed(std::string_view bytes);

  /// The peer closed the connection.
  Progress finish();

  /// The meaning of a complete answer to a GET of `asked`; the server found keeps `host` and
  /// `port`.
  Verdict verdict(const HttpTarget& asked, const std::string& host, int port) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestova::net
