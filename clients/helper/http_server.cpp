#include "helper/http_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <list>
#include <optional>
#include <string_view>
#include <thread>

#include "common/build_identity.h"
#include "common/json_text.h"
#include "helper/request.h"
#include "helper/token.h"
#include "platform/exclusive_bind.h"
#include "platform/files.h"
#include "platform/os_error.h"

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

// A client that stays silent can hold its connection only this long per phase.
constexpr auto READ_LIMIT = std::chrono::seconds(30);
constexpr auto WRITE_LIMIT = std::chrono::seconds(30);
// After the answer, unread input is drained this long so that closing does not reset the answer
// away.
constexpr auto LINGER_LIMIT = std::chrono::seconds(1);
// An accept that took nothing off the queue (out of memory, or out of descriptors with no room
// to be made) is retried after this pause rather than in a tight loop.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);
// Connections held at once; beyond it one makes room (see make_room). Half of a desktop's 1024
// descriptors, so that a rescan's sockets still find theirs.
constexpr std::size_t MAX_HELD = 512;
// Bytes asked of one read.
constexpr std::size_t CHUNK = 4096;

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

// The OS's own text in UTF-8 for the OS's errors; Asio's other categories have fixed ASCII texts.
std::string reason(const error_code& ec) {
  return ec.category() == boost::system::system_category() ? platform::os_error_text(ec.value())
                                                           : ec.message();
}

// What a request that names this helper's address and token asks for: its target after the
// token, without the query. Absent for any other request.
std::optional<std::string_view> requested_name(const Surface& surface, int port,
                                               const RequestHead& head) {
  const std::optional<std::string_view> host = header_value(head, "Host");
  if (!host || *host != std::string(LOOPBACK) + ":" + std::to_string(port)) return std::nullopt;
  const std::string_view target = head.target;
  const std::string& token = surface.token;
  if (target.size() < token.size() + 2 || target.front() != '/' ||
      !same_token(target.substr(1, token.size()), token) || target[token.size() + 1] != '/') {
    return std::nullopt;
  }
  const std::string_view rest = target.substr(token.size() + 2);
  return rest.substr(0, rest.find('?'));
}

// What one route does. Files are read, and a rescan or a probe may take seconds: handlers run on
// a request thread. A POST's handler gets its JSON body.
struct Route;
using Handler = Response (*)(const Surface&, const Route&, std::string_view body);
struct Route {
  std::string_view method;
  std::string_view name;  // the target after the token, without its query
  Handler handler;
  const char* content_type = nullptr;  // a screen file's
};

Response state_answer(const Surface& surface, const Route&, std::string_view) {
  Response res = json_answer(surface.state());
  if (surface.setup) res.set(SETUP_HEADER, "1");
  return res;
}
Response scan_answer(const Surface& surface, const Route&, std::string_view) {
  return json_answer(surface.scan());
}
Response connect_answer(const Surface& surface, const Route&, std::string_view body) {
  return json_answer(surface.connect(addr_text(body_object(body))));
}
Response file_answer(const Surface& surface, const Route& route, std::string_view) {
  std::optional<std::string> bytes = platform::read_file(surface.shared_dir / route.name);
  if (!bytes) return not_found();
  return answer(http::status::ok, std::move(*bytes), route.content_type);
}

// Every route of the helper: the screen's files and its three JSON routes. A request for anything
// else, or with another method, is answered 404; a method that no route has, 501.
constexpr std::array<Route, 8> ROUTES = {{
    {"GET", "api/state", state_answer},
    {"POST", "api/scan", scan_answer},
    {"POST", "api/connect", connect_answer},
    {"GET", PAGE, file_answer, "text/html; charset=utf-8"},
    {"GET", "icon-192.png", file_answer, "image/png"},
    {"GET", "fonts/Pretendard-Regular.subset.woff2", file_answer, "font/woff2"},
    {"GET", "fonts/Pretendard-SemiBold.subset.woff2", file_answer, "font/woff2"},
    {"GET", "fonts/Pretendard-ExtraBold.subset.woff2", file_answer, "font/woff2"},
}};

bool known_method(std::string_view method) {
  return std::any_of(ROUTES.begin(), ROUTES.end(),
                     [&](const Route& route) { return route.method == method; });
}

// The route of `method` and `name`, where the bare token stands for the page; none for anything
// else.
const Route* find_route(std::string_view method, std::string_view name) {
  if (name.empty()) name = PAGE;
  for (const Route& route : ROUTES) {
    if (route.method == method && route.name == name) return &route;
  }
  return nullptr;
}

class Connection;
using Connections = std::list<std::shared_ptr<Connection>>;

}  // namespace

// The one I/O context of a server and what its thread alone touches: the acceptor, the spare
// descriptor and the lists of the connections that may make room for a newcomer. Request threads
// only post to the context, holding the loop by shared ownership so that it outlives them.
struct HttpServer::Loop : std::enable_shared_from_this<Loop> {
  explicit Loop(std::shared_ptr<const Surface> s) : surface(std::move(s)) {}

  void run();
  void accept_next();
  void stop();

  asio::io_context io;  // first, so that it goes last
  tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  // Kept open to be given up when the descriptors run out, so that a queued connection can still
  // be taken off the queue.
  tcp::socket spare{io};
  // Keeps run() going until stop(), whatever else there is to do.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> serving{
      asio::make_work_guard(io)};
  std::shared_ptr<const Surface> surface;
  int port = 0;
  // Oldest first, each: the connections whose request is not complete yet (head or body still to
  // come), and those that are done (their answer, a refusal or not, written; only lingering).
  Connections waiting;
  Connections done;
  std::size_t held = 0;
  bool accepting = true;
  bool accept_armed = false;

 private:
  void accepted(error_code ec, tcp::socket socket);
  bool take_with_spare();
  void take(tcp::socket socket);
  bool make_room();
  void reopen_spare();
};

namespace {

// One accepted connection, carrying one request. Its reads and writes run on the loop's thread
// with deadlines, so a silent peer costs a descriptor and a timer; a complete request's work runs
// on a thread of its own, and its answer goes back to the loop to be written.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Loop = HttpServer::Loop;

  Connection(Loop& loop, tcp::socket socket) : loop_(loop), stream_(std::move(socket)) {}

  void read_head() {
    move_to(&loop_.waiting);
    stream_.expires_after(READ_LIMIT);
    read_more_head();
  }

  // Ends the connection at once, whatever it was doing; later calls do nothing, and so does every
  // step of it still queued (a read that completed before the close must not run its request).
  void close() {
    if (closed_) return;
    closed_ = true;
    move_to(nullptr);
    stream_.close();
    --loop_.held;
  }

  // Writes `res`, then lingers.
  void respond(Response res) {
    if (closed_) return;
    move_to(nullptr);
    response_ = std::move(res);
    stream_.expires_after(WRITE_LIMIT);
    http::async_write(stream_, *response_, [self = shared_from_this()](error_code ec, std::size_t) {
      if (self->closed_) return;
      if (ec) return self->close();
      self->linger();
    });
  }

 private:
  void read_more_head() {
    if (bytes_.size() >= MAX_HEAD_BYTES)
      return respond(error_answer(http::status::request_header_fields_too_large, true));
    const std::size_t had = bytes_.size();
    bytes_.resize(std::min(had + CHUNK, MAX_HEAD_BYTES));
    stream_.async_read_some(asio::buffer(bytes_.data() + had, bytes_.size() - had),
                            [self = shared_from_this(), had](error_code ec, std::size_t n) {
                              if (self->closed_) return;
                              self->bytes_.resize(had + (ec ? 0 : n));
                              if (ec) return self->close();
                              // Only a new line feed can end the head.
                              const std::string_view fresh =
                                  std::string_view(self->bytes_).substr(had);
                              if (fresh.find('\n') != std::string_view::npos) {
                                if (const auto length = head_length(self->bytes_))
                                  return self->dispatch(*length);
                              }
                              self->read_more_head();
                            });
  }

  void dispatch(std::size_t head_bytes) {
    ParsedHead parsed = parse_head(std::string_view(bytes_).substr(0, head_bytes));
    if (parsed.error != 0)
      return respond(error_answer(static_cast<http::status>(parsed.error), true));
    head_ = std::move(parsed.head);
    if (!known_method(head_.method))
      return respond(error_answer(http::status::not_implemented, head_.method != "HEAD"));
    // Every GET and POST counts as the user's activity, a refused one too, but the screen's own
    // looks: they must never keep the helper from its idle end.
    if (!header_value(head_, LOOK_HEADER)) loop_.surface->touch();
    const std::optional<std::string_view> name = requested_name(*loop_.surface, loop_.port, head_);
    if (!name) return respond(not_found());
    route_ = find_route(head_.method, *name);
    if (head_.method == "GET") return route_ ? work() : respond(not_found());
    if (media_type(header_value(head_, "Content-Type").value_or("")) != POST_MEDIA_TYPE)
      return respond(not_found());
    bytes_.erase(0, head_bytes);
    if (const auto length = body_length(header_value(head_, "Content-Length"))) {
      body_length_ = *length;
      bytes_.resize(std::min(bytes_.size(), body_length_));
      stream_.expires_after(READ_LIMIT);
      return read_body();
    }
    bytes_.clear();
    posted();
  }

  // The body into bytes_, after what came with the head; a failed read leaves it empty.
  void read_body() {
    if (bytes_.size() >= body_length_) return posted();
    const std::size_t had = bytes_.size();
    bytes_.resize(body_length_);
    stream_.async_read_some(asio::buffer(bytes_.data() + had, body_length_ - had),
                            [self = shared_from_this(), had](error_code ec, std::size_t n) {
                              if (self->closed_) return;
                              if (ec) {
                                self->bytes_.clear();
                                return self->posted();
                              }
                              self->bytes_.resize(had + n);
                              self->read_body();
                            });
  }

  void posted() {
    if (!route_) return respond(not_found());
    work();
  }

  // Runs the route's handler on a thread of its own and writes what it gives. A failure inside it
  // (the saved file could not be written) ends this connection without an answer; so does a thread
  // that can't be had, and the server goes on.
  void work() {
    move_to(nullptr);
    try {
      std::thread([self = shared_from_this(), loop = loop_.shared_from_this(),
                   busy = asio::make_work_guard(loop_.io)]() mutable {
        std::optional<Response> res;
        try {
          res = self->route_->handler(*loop->surface, *self->route_, self->bytes_);
        } catch (...) {
        }
        asio::post(loop->io, [self, res = std::move(res)]() mutable {
          if (res) return self->respond(std::move(*res));
          self->close();
        });
        // The connection's stream belongs to the loop's context: it must go before the loop may.
        self.reset();
        busy.reset();
      }).detach();
    } catch (const std::exception&) {
      close();
    }
  }

  // Reads nothing more into the request; only lets the peer finish sending before the close, so
  // that closing does not reset the answer away.
  void linger() {
    move_to(&loop_.done);
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(LINGER_LIMIT);
    bytes_.resize(CHUNK);
    drain();
  }
  void drain() {
    stream_.async_read_some(asio::buffer(bytes_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (self->closed_) return;
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  // From the loop's list that this connection is in, if any, to the end of `list` (none: at work,
  // writing its answer, or closed).
  void move_to(Connections* list) {
    if (list_) std::exchange(list_, nullptr)->erase(place_);
    if (list) {
      place_ = list->insert(list->end(), shared_from_this());
      list_ = list;
    }
  }

  Loop& loop_;
  beast::tcp_stream stream_;
  Connections* list_ = nullptr;  // the loop's waiting or done, or none
  Connections::iterator place_;  // in list_
  std::string bytes_;            // the head, then the body, then a sink
  RequestHead head_;
  const Route* route_ = nullptr;
  std::size_t body_length_ = 0;
  std::optional<Response> response_;
  bool closed_ = false;
};

}  // namespace

void HttpServer::Loop::run() {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception&) {
      // A handler ran out of memory: its connection is lost, the loop goes on.
      if (accepting && !accept_armed) {
        try {
          accept_next();
        } catch (const std::exception&) {
        }
      }
    }
  }
}

void HttpServer::Loop::accept_next() {
  acceptor.async_accept(
      [this](error_code ec, tcp::socket socket) { accepted(ec, std::move(socket)); });
  accept_armed = true;
}

void HttpServer::Loop::accepted(error_code ec, tcp::socket socket) {
  accept_armed = false;
  if (!accepting) return;
  const bool no_descriptor =
      ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
  if (!ec) {
    take(std::move(socket));
    reopen_spare();
  } else if (no_descriptor ? !take_with_spare() : ec != asio::error::connection_aborted) {
    // Out of memory, or out of descriptors with nothing taken off the queue (Linux reports that
    // before it looks at the queue): the next try after a pause rather than in a tight loop.
    retry.expires_after(ACCEPT_RETRY);
    retry.async_wait([this](error_code waited) {
      if (!waited && accepting) accept_next();
    });
    return;
  }
  accept_next();
}

// Out of descriptors, a queued connection would wait while the held ones keep them all: the spare
// descriptor lets it in, and make_room gives it a place (when none can be had, it is closed at
// once). True when a connection came off the queue, or a descriptor was freed for the next accept
// where there was no spare.
bool HttpServer::Loop::take_with_spare() {
  if (!spare.is_open()) return make_room();
  error_code ignored;
  spare.close(ignored);
  tcp::socket newcomer(io);
  acceptor.accept(newcomer, ignored);
  const bool came = newcomer.is_open();
  if (came && make_room()) take(std::move(newcomer));
  newcomer.close(ignored);
  reopen_spare();
  return came;
}

void HttpServer::Loop::take(tcp::socket socket) {
  if (held >= MAX_HELD && !make_room()) return;
  try {
    const auto connection = std::make_shared<Connection>(*this, std::move(socket));
    ++held;
    try {
      connection->read_head();
    } catch (const std::exception&) {
      connection->close();
    }
  } catch (const std::exception&) {
    // No memory for this connection: it alone is dropped.
  }
}

// Who makes room for a newcomer, at the cap or out of descriptors: a connection that is done
// first, then one whose request is not complete, the oldest of either first. A request at work
// (or writing its answer) is never shed. False when nobody could be.
bool HttpServer::Loop::make_room() {
  Connections& from = done.empty() ? waiting : done;
  if (from.empty()) return false;
  const std::shared_ptr<Connection> oldest = from.front();
  oldest->close();
  return true;
}

void HttpServer::Loop::reopen_spare() {
  error_code ignored;
  if (!spare.is_open()) spare.open(tcp::v4(), ignored);
}

void HttpServer::Loop::stop() {
  accepting = false;
  error_code ignored;
  acceptor.close(ignored);
  retry.cancel();
  spare.close(ignored);
  while (!waiting.empty()) {
    const std::shared_ptr<Connection> incomplete = waiting.front();
    incomplete->close();
  }
  serving.reset();
}

std::filesystem::path shared_folder() {
  if (common::frozen()) return common::program_dir() / "shared";
  return common::app_root() / "clients" / "shared";
}

bool screen_files_present(const std::filesystem::path& dir) {
  return std::all_of(ROUTES.begin(), ROUTES.end(), [&](const Route& route) {
    return route.content_type == nullptr || platform::exists_not_folder(dir / route.name);
  });
}

HttpServer::HttpServer(std::shared_ptr<Loop> loop) : loop_(std::move(loop)), port_(loop_->port) {}

HttpServer::~HttpServer() {
  shutdown();
}

StartedServer HttpServer::start(Surface surface) {
  try {
    return listen(std::make_shared<Loop>(std::make_shared<const Surface>(std::move(surface))));
  } catch (const boost::system::system_error& failure) {
    return {nullptr, reason(failure.code())};
  } catch (const std::system_error& failure) {
    const std::error_code& code = failure.code();
    return {nullptr, code.category() == std::system_category()
                         ? platform::os_error_text(code.value())
                         : code.message()};
  } catch (const std::bad_alloc&) {
    return {nullptr, std::make_error_code(std::errc::not_enough_memory).message()};
  }
}

StartedServer HttpServer::listen(std::shared_ptr<Loop> loop) {
  tcp::acceptor& acceptor = loop->acceptor;
  error_code ec;
  // Opened, bound and listened one step at a time: the acceptor's all-in-one constructor would
  // set SO_REUSEADDR, which lets another socket take over the port.
  acceptor.open(tcp::v4(), ec);
  if (ec) return {nullptr, reason(ec)};
  if (std::string failure =
          platform::claim_exclusive_bind(static_cast<std::uintptr_t>(acceptor.native_handle()));
      !failure.empty()) {
    return {nullptr, failure};
  }
  acceptor.bind(tcp::endpoint(asio::ip::make_address_v4(LOOPBACK), 0), ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // The one accept made outside the loop's handlers must never wait.
  if (!ec) acceptor.non_blocking(true, ec);
  const tcp::endpoint bound = ec ? tcp::endpoint() : acceptor.local_endpoint(ec);
  if (!ec) loop->spare.open(tcp::v4(), ec);
  if (ec) return {nullptr, reason(ec)};
  loop->port = bound.port();
  loop->accept_next();
  std::thread([loop] { loop->run(); }).detach();
  return {std::unique_ptr<HttpServer>(new HttpServer(std::move(loop))), {}};
}

void HttpServer::shutdown() {
  if (!loop_ || stopped_) return;
  stopped_ = true;
  std::promise<void> stopped;
  std::future<void> done = stopped.get_future();
  asio::post(loop_->io, [loop = loop_.get(), &stopped] {
    loop->stop();
    stopped.set_value();
  });
  done.wait();
}

}  // namespace kestova::helper
