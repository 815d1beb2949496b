/*
 * Sends given bytes over a fresh connection and collects what comes back until the server closes,
 * then splits such an answer into its parts. Writing and reading run side by side on a local
 * io_context within the caller's thread, so an answer that arrives before the whole request is out
 * is still read.
 */
#include "tests/support/raw_http.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <memory>

namespace kestova::support {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

struct Exchange {
  explicit Exchange(asio::io_context& io) : socket(io) {}
  tcp::socket socket;
  std::array<char, 8192> chunk{};
  std::string received;
  bool ended = false;

  // Keeps one read pending at a time until an error arrives. The handler holds a plain this, so
  // the Exchange must stay in place while the io_context runs.
  void read_more() {
    socket.async_read_some(asio::buffer(chunk), [this](error_code ec, std::size_t n) {
      received.append(chunk.data(), n);
      if (ec) {
        ended = true;  // end of stream, or a reset: the server has closed
        error_code ignored;
        socket.close(ignored);  // ends a write the server never read
        return;
      }
      read_more();
    });
  }
};

}  // namespace

std::optional<std::string> raw_exchange(const std::string& host, int port, std::string_view request,
                                        bool half_close, std::chrono::milliseconds limit) {
  asio::io_context io;
  Exchange exchange(io);
  error_code ec;
  exchange.socket.connect(
      tcp::endpoint(asio::ip::make_address_v4(host), static_cast<unsigned short>(port)), ec);
  if (ec) return std::nullopt;
  const std::string bytes(request);
  asio::async_write(exchange.socket, asio::buffer(bytes), [&](error_code write_ec, std::size_t) {
    if (!write_ec && half_close) exchange.socket.shutdown(tcp::socket::shutdown_send, write_ec);
  });
  exchange.read_more();
  // Returns early once neither the read nor the write is pending, else at the limit. In that case
  // ended is still false and the bytes received so far are dropped.
  io.run_for(limit);
  if (!exchange.ended) return std::nullopt;
  return exchange.received;
}

RawAnswer parse_answer(std::string_view bytes) {
  RawAnswer answer;
  const std::size_t end = bytes.find("\r\n\r\n");
  const std::string_view head = bytes.substr(0, end);
  if (end != std::string_view::npos) answer.body = bytes.substr(end + 4);
  std::size_t pos = 0;
  bool first = true;
  // The <= gives an empty head one pass, with an empty status line. For "A\r\nB", of size 4, pos
  // goes 0, 3, 6 and the loop ends after two lines.
  while (pos <= head.size()) {
    const std::size_t eol = std::min(head.find("\r\n", pos), head.size());
    const std::string_view line = head.substr(pos, eol - pos);
    if (first) {
      answer.status_line = line;
      first = false;
    } else if (const std::size_t colon = line.find(": "); colon != std::string_view::npos) {
      // Lines without a colon and space are left out of the headers.
      answer.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    pos = eol + 2;
  }
  return answer;
}

std::string header_of(const RawAnswer& answer, std::string_view name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return {};
}

}  // namespace kestova::support
