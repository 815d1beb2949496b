// A raw HTTP exchange over loopback for tests: the request goes out byte for byte and the answer
// is read up to the server's close, so tests see exactly what the server sent.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestova::support {

struct RawAnswer {
  std::string status_line;  // "HTTP/1.0 200 OK"; empty when nothing came
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

/// Sends `request` to host:port and reads until the server closes. With `half_close` the
/// sending side is shut after the request. Absent when no connection could be made or the
/// answer did not end within `limit`; empty bytes when the server closed without answering.
std::optional<std::string> raw_exchange(
    const std::string& host, int port, std::string_view request, bool half_close = false,
    std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

/// Splits an answer into its status line, its headers in order and its body.
RawAnswer parse_answer(std::string_view bytes);

/// The value of the first header called `name` (exact case), empty when there is none.
std::string header_of(const RawAnswer& answer, std::string_view name);

}  // namespace kestova::support
