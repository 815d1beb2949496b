#include "helper/http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/build_identity.h"
#include "common/json_text.h"
#include "helper/request.h"
#include "helper/token.h"
#include "platform/exclusive_bind.h"
#include "platform/files.h"

namespace kestova::helper {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr const char* LOOPBACK = "127.0.0.1";
constexpr const char* SERVER_NAME = "KestovaHelper";
constexpr const char* JSON_TYPE = "application/json; charset=utf-8";
constexpr const char* NOT_FOUND_BODY = "not found";
constexpr const char* NOT_FOUND_TYPE = "text/plain";
constexpr const char* CSP =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'unsafe-inline'; img-src "
    "'self'; "
    "font-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'";
constexpr std::string_view POST_MEDIA_TYPE = "application/json";
constexpr std::string_view PAGE = "connect.html";

// A client that stays silent can hold its thread only this long per phase.
constexpr auto READ_LIMIT = std::chrono::seconds(30);
constexpr auto WRITE_LIMIT = std::chrono::seconds(30);
// After the answer, unread input is drained this long so that closing does not reset the answer
// away.
constexpr auto LINGER_LIMIT = std::chrono::seconds(1);
// A failed accept (out of descriptors, say) is retried after this pause rather than in a tight
// loop.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);

struct StaticFile {
  std::string_view name;
  const char* content_type;
};

constexpr std::array<StaticFile, 5> STATIC = {{
    {"connect.html", "text/html; charset=utf-8"},
    {"icon-192.png", "image/png"},
    {"fonts/Pretendard-Regular.subset.woff2", "font/woff2"},
    {"fonts/Pretendard-SemiBold.subset.woff2", "font/woff2"},
    {"fonts/Pretendard-ExtraBold.subset.woff2", "font/woff2"},
}};

// IMF-fixdate, as the Date header wants it: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  static constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_days day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(now - day)};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                WEEKDAYS[weekday{day}.c_encoding()], static_cast<unsigned>(date.day()),
                MONTHS[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

using Response = http::response<http::string_body>;

Response layer_response(http::status status) {
  Response res;
  res.version(10);
  res.result(status);
  res.set(http::field::server, SERVER_NAME);
  res.set(http::field::date, http_date(std::chrono::system_clock::now()));
  return res;
}

// Every answer of the helper's own, 200 or 404.
Response answer(http::status status, std::string body, std::string_view content_type) {
  Response res = layer_response(status);
  res.set(http::field::content_type, content_type);
  res.set(http::field::content_length, std::to_string(body.size()));
  res.set(http::field::cache_control, "no-store");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy", CSP);
  res.body() = std::move(body);
  return res;
}

Response not_found() {
  return answer(http::status::not_found, NOT_FOUND_BODY, NOT_FOUND_TYPE);
}

Response json_answer(const nlohmann::ordered_json& value) {
  return answer(http::status::ok, common::json_line(value), JSON_TYPE);
}

// The layer's own error answer: a short page, the connection closed, none of the helper's headers.
Response error_answer(http::status status, bool with_body) {
  Response res = layer_response(status);
  res.set(http::field::connection, "close");
  if (with_body) {
    const std::string title = std::to_string(static_cast<unsigned>(status)) + " " +
                              std::string(http::obsolete_reason(status));
    res.body() = "<!doctype html>\n<html><head><title>" + title + "</title></head><body><h1>" +
                 title + "</h1></body></html>\n";
  }
  return res;
}

const StaticFile* static_file(std::string_view route) {
  for (const StaticFile& file : STATIC) {
    if (file.name == route) return &file;
  }
  return nullptr;
}

// One accepted connection, served on its own thread with an I/O context of its own, so that the
// time limits work the same way on every platform while the code reads as blocking calls.
class Connection {
 public:
  Connection(std::shared_ptr<const Surface> surface, int port)
      : surface_(std::move(surface)), port_(port) {}

  asio::io_context& io() { return io_; }

  void serve(tcp::socket socket) {
    stream_.emplace(std::move(socket));
    try {
      if (std::optional<Response> res = handle()) {
        write(*res);
        linger();
      }
    } catch (...) {
      // A failure inside a request (the saved file could not be written) ends this connection only.
    }
    error_code ignored;
    stream_->socket().close(ignored);
  }

 private:
  // Runs one asynchronous operation on this connection's context until it has completed.
  template <class Start>
  std::pair<error_code, std::size_t> run(Start start) {
    std::pair<error_code, std::size_t> outcome;
    start([&outcome](error_code ec, std::size_t n) { outcome = {ec, n}; });
    io_.restart();
    io_.run();
    return outcome;
  }

  std::pair<error_code, std::size_t> read_some(char* data, std::size_t size) {
    return run([&](auto done) { stream_->async_read_some(asio::buffer(data, size), done); });
  }

  void write(Response& res) {
    stream_->expires_after(WRITE_LIMIT);
    run([&](auto done) { http::async_write(*stream_, res, done); });
  }

  // Reads nothing more into the request; only lets the peer finish sending before the close.
  void linger() {
    error_code ignored;
    stream_->socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_->expires_after(LINGER_LIMIT);
    std::array<char, 4096> sink;
    while (!read_some(sink.data(), sink.size()).first) {
    }
  }

  // The head, and what arrived after it; absent when the peer ended or stalled before its end.
  struct Head {
    std::string bytes;
    std::size_t length = 0;
  };
  std::optional<Head> read_head(bool& too_large) {
    Head head;
    std::array<char, 4096> chunk;
    stream_->expires_after(READ_LIMIT);
    for (;;) {
      if (auto length = head_length(head.bytes)) {
        head.length = *length;
        return head;
      }
      if (head.bytes.size() >= MAX_HEAD_BYTES) {
        too_large = true;
        return std::nullopt;
      }
      const std::size_t room = std::min(chunk.size(), MAX_HEAD_BYTES - head.bytes.size());
      const auto [ec, n] = read_some(chunk.data(), room);
      if (ec) return std::nullopt;
      head.bytes.append(chunk.data(), n);
    }
  }

  // The body bytes, taking first what came with the head; absent when the read failed.
  std::optional<std::string> read_body(std::string_view early, std::size_t length) {
    std::string body(early.substr(0, length));
    stream_->expires_after(READ_LIMIT);
    std::array<char, MAX_BODY_BYTES> chunk;
    while (body.size() < length) {
      const auto [ec, n] = read_some(chunk.data(), length - body.size());
      if (ec) return std::nullopt;
      body.append(chunk.data(), n);
    }
    return body;
  }

  std::optional<Response> handle() {
    bool too_large = false;
    std::optional<Head> head = read_head(too_large);
    if (!head) {
      if (too_large) return error_answer(http::status::request_header_fields_too_large, true);
      return std::nullopt;
    }
    const ParsedHead parsed = parse_head(std::string_view(head->bytes).substr(0, head->length));
    if (parsed.error != 0) return error_answer(static_cast<http::status>(parsed.error), true);
    const std::string_view rest = std::string_view(head->bytes).substr(head->length);
    if (parsed.head.method == "GET") return do_get(parsed.head);
    if (parsed.head.method == "POST") return do_post(parsed.head, rest);
    return error_answer(http::status::not_implemented, parsed.head.method != "HEAD");
  }

  // The route of a request that names this helper's address and token; absent otherwise.
  std::optional<std::string_view> route(const RequestHead& head) const {
    const std::optional<std::string_view> host = header_value(head, "Host");
    if (!host || *host != std::string(LOOPBACK) + ":" + std::to_string(port_)) return std::nullopt;
    const std::string_view target = head.target;
    const std::string& token = surface_->token;
    if (target.size() < token.size() + 2 || target.front() != '/' ||
        !same_token(target.substr(1, token.size()), token) || target[token.size() + 1] != '/') {
      return std::nullopt;
    }
    const std::string_view rest = target.substr(token.size() + 2);
    return rest.substr(0, rest.find('?'));
  }

  Response do_get(const RequestHead& head) const {
    surface_->touch();
    std::optional<std::string_view> name = route(head);
    if (!name) return not_found();
    if (*name == "api/state") return json_answer(surface_->state());
    if (name->empty()) name = PAGE;
    const StaticFile* file = static_file(*name);
    if (file == nullptr) return not_found();
    std::optional<std::string> bytes = platform::read_file(surface_->shared_dir / file->name);
    if (!bytes) return not_found();
    return answer(http::status::ok, std::move(*bytes), file->content_type);
  }

  Response do_post(const RequestHead& head, std::string_view early) {
    surface_->touch();
    const std::optional<std::string_view> name = route(head);
    if (!name || media_type(header_value(head, "Content-Type").value_or("")) != POST_MEDIA_TYPE) {
      return not_found();
    }
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    if (const auto length = body_length(header_value(head, "Content-Length"))) {
      if (const std::optional<std::string> bytes = read_body(early, *length))
        body = body_object(*bytes);
    }
    if (*name == "api/scan") return json_answer(surface_->scan());
    if (*name == "api/connect") return json_answer(surface_->connect(addr_text(body)));
    return not_found();
  }

  std::shared_ptr<const Surface> surface_;
  int port_;
  asio::io_context io_;  // declared before the stream, which must go first
  std::optional<beast::tcp_stream> stream_;
};

}  // namespace

struct HttpServer::Listener {
  explicit Listener(std::shared_ptr<const Surface> s) : surface(std::move(s)) {}

  // Only the accept thread runs the handlers, so they may use the listener without a lock.
  void accept_next() {
    auto connection = std::make_shared<Connection>(surface, port);
    acceptor.async_accept(connection->io(), [this, connection](error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (ec) {
        retry.expires_after(ACCEPT_RETRY);
        retry.async_wait([this](error_code wait_ec) {
          if (!wait_ec) accept_next();
        });
        return;
      }
      try {
        std::thread([connection, socket = std::move(socket)]() mutable {
          connection->serve(std::move(socket));
        }).detach();
      } catch (const std::system_error&) {
        // No thread for this connection: it is dropped, and the next one may fare better.
      }
      accept_next();
    });
  }

  std::shared_ptr<const Surface> surface;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  int port = 0;
};

std::filesystem::path shared_folder() {
  if (common::frozen()) return common::program_dir() / "shared";
  return common::app_root() / "clients" / "shared";
}

HttpServer::HttpServer(std::unique_ptr<Listener> listener, int port)
    : listener_(std::move(listener)), port_(port) {
  accept_thread_ = std::thread([listener = listener_.get()] {
    listener->io.run();
    error_code ignored;
    listener->acceptor.close(ignored);
  });
}

HttpServer::~HttpServer() {
  shutdown();
}

StartedServer HttpServer::start(Surface surface) {
  auto listener = std::make_unique<Listener>(std::make_shared<const Surface>(std::move(surface)));
  tcp::acceptor& acceptor = listener->acceptor;
  error_code ec;
  // Opened, bound and listened one step at a time: the acceptor's all-in-one constructor would
  // set SO_REUSEADDR, which lets another socket take over the port.
  acceptor.open(tcp::v4(), ec);
  if (ec) return {nullptr, ec.message()};
  if (std::string failure =
          platform::claim_exclusive_bind(static_cast<std::uintptr_t>(acceptor.native_handle()));
      !failure.empty()) {
    return {nullptr, failure};
  }
  acceptor.bind(tcp::endpoint(asio::ip::make_address_v4(LOOPBACK), 0), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  const tcp::endpoint bound = ec ? tcp::endpoint() : acceptor.local_endpoint(ec);
  if (ec) return {nullptr, ec.message()};
  listener->port = bound.port();
  listener->accept_next();
  const int port = listener->port;
  try {
    return {std::unique_ptr<HttpServer>(new HttpServer(std::move(listener), port)), {}};
  } catch (const std::system_error& failure) {
    return {nullptr, failure.what()};
  }
}

void HttpServer::shutdown() {
  if (!accept_thread_.joinable()) return;
  listener_->io.stop();
  accept_thread_.join();
}

}  // namespace kestova::helper
