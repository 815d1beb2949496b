// kestova-devserver: a stand-in for the application server, for demos and end-to-end tests.
// It answers the health request as a real server would and serves a page at /web/ that says
// what it is and at which address this server PC answered, so that screenshots of several
// servers, or of one that moved, tell them apart. One line per request on standard output.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "net/address.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr const char* DEFAULT_LISTEN = "127.0.0.1:8300";
constexpr const char* DEFAULT_VERSION = "0.0.0";
constexpr const char* DEFAULT_TAG = "0.0.0+devserver";
constexpr const char* SERVER_NAME = "kestova-devserver";
// Set once at each read and not renewed for the write, so it spans waiting for a request, reading
// it and sending its answer.
constexpr auto IDLE_LIMIT = std::chrono::seconds(30);

constexpr const char* USAGE =
    "usage: kestova-devserver [--listen ADDR:PORT] [--version V] [--tag T]\n"
    "  --listen   IPv4 address and port to serve on (default 127.0.0.1:8300; port 0 picks one)\n"
    "  --version  the \"version\" of the health answer (default 0.0.0)\n"
    "  --tag      the \"tag\" of the health answer (default 0.0.0+devserver)\n";

constexpr const char* WEB_PAGE_HEAD =
    "<!doctype html>\n<html lang=\"ko\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<title>케스토바 개발용 서버</title>\n"
    "<style>body{font-family:sans-serif;margin:3em}#answered{font-size:2.5em;font-weight:bold}"
    "</style>\n</head>\n<body>\n"
    "<h1>케스토바 개발용 대역 서버</h1>\n"
    "<p>진짜 케스토바 서버가 아니라, 개발과 시험에 쓰는 대역 서버예요.</p>\n";
constexpr const char* ANSWERED_LABEL = "이 페이지에 답한 서버 PC";
constexpr const char* WEB_PAGE_TAIL = "</body>\n</html>\n";
constexpr const char* NOT_FOUND_TEXT = "없는 주소예요\n";

struct Options {
  tcp::endpoint listen;
  std::string version = DEFAULT_VERSION;
  std::string tag = DEFAULT_TAG;
};

std::optional<tcp::endpoint> parse_listen(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint32_t> address = kestova::net::parse_ipv4(text.substr(0, colon));
  const std::string_view digits = text.substr(colon + 1);
  // Five digits at most keep the sum at 99999 or below, so it cannot overflow before the range
  // check.
  if (!address || digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  return tcp::endpoint(asio::ip::address_v4(*address), static_cast<unsigned short>(port));
}

// Reads the arguments as pairs of name and value. An unknown name, a name without a value or a bad
// address gives nullopt, which main answers with the usage text and exit code 2. When an option is
// repeated, the last one wins.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  // Dereferenced unchecked: DEFAULT_LISTEN must stay an address that parse_listen accepts.
  options.listen = *parse_listen(DEFAULT_LISTEN);
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const char* value = argv[++i];
    if (name == "--listen") {
      const std::optional<tcp::endpoint> listen = parse_listen(value);
      if (!listen) return std::nullopt;
      options.listen = *listen;
    } else if (name == "--version") {
      options.version = value;
    } else if (name == "--tag") {
      options.tag = value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Goes through the text once, so the ampersands it adds are not escaped again: "a<b" becomes
// "a&lt;b". Working by bytes is fine for UTF-8, since the bytes of a multi-byte character never
// equal these ASCII signs.
std::string html_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// The parts of the answers that are the same for every request, built once in main. The listener
// and the sessions hold references to it, so it must outlive them.
struct Content {
  std::string health_body;
  std::string web_page_top;  // the page up to the address that answered
};

// The JSON library escapes the option texts for the health body; for the page html_escaped does
// it. The ordered type keeps the keys in the order written here.
Content make_content(const Options& options) {
  const nlohmann::ordered_json health = {
      {"product", "kestova"}, {"version", options.version}, {"tag", options.tag}};
  return {kestova::common::json_line(health), std::string(WEB_PAGE_HEAD) + "<p>버전 " +
                                                  html_escaped(options.version) + " \u00B7 태그 " +
                                                  html_escaped(options.tag) + "</p>\n"};
}

// `answered_at` is the address and port this connection reached: with --listen 0.0.0.0 it is the
// address the client chose, which is what tells a moved or a second server apart.
std::string web_page(const Content& content, std::string_view answered_at) {
  return content.web_page_top + "<p>" + ANSWERED_LABEL + "</p>\n<p id=\"answered\">" +
         html_escaped(answered_at) + "</p>\n" + WEB_PAGE_TAIL;
}

http::response<http::string_body> answer(const http::request<http::string_body>& request,
                                         const Content& content, std::string_view answered_at) {
  const std::string_view target = request.target();
  // Without a question mark find gives npos and substr keeps the whole target; "/web/?x=1" becomes
  // "/web/".
  const std::string_view path = target.substr(0, target.find('?'));
  const bool get = request.method() == http::verb::get;
  http::response<http::string_body> response;
  if (get && path == "/api/health") {
    response.result(http::status::ok);
    response.set(http::field::content_type, "application/json");
    response.body() = content.health_body;
  } else if (get && path == "/web/") {
    response.result(http::status::ok);
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.body() = web_page(content, answered_at);
  } else {
    // Also reached by known paths with a method other than GET, and by "/web" without its final
    // slash.
    response.result(http::status::not_found);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = NOT_FOUND_TEXT;
  }
  // The version comes before keep_alive, which picks the Connection field by it. prepare_payload
  // comes after the body is set, because it derives Content-Length from it.
  response.version(request.version());
  response.set(http::field::server, SERVER_NAME);
  response.keep_alive(request.keep_alive());
  response.prepare_payload();
  return response;
}

// One connection: requests answered in turn until the client closes or stops asking for more.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const Content& content)
      : stream_(std::move(socket)), content_(content) {
    beast::error_code ignored;
    peer_ = endpoint_text(stream_.socket().remote_endpoint(ignored));
    answered_at_ = endpoint_text(stream_.socket().local_endpoint(ignored));
  }

  void read() {
    // Each request starts from an empty message, so no fields or body carry over. buffer_ is kept,
    // as it may already hold the start of the next request.
    request_ = {};
    stream_.expires_after(IDLE_LIMIT);
    // The handler's shared pointer is what keeps the session alive between steps, so a session
    // must be made with make_shared and read must not be called from the constructor.
    http::async_read(stream_, buffer_, request_,
                     beast::bind_front_handler(&Session::on_read, shared_from_this()));
  }

 private:
  // A client that closes its side and a passed time limit both arrive here as errors and end the
  // session.
  void on_read(beast::error_code error, std::size_t) {
    if (error) return close();
    // Kept in a member because async_write only refers to it: it must stay in place until on_write
    // runs.
    response_ = answer(request_, content_, answered_at_);
    std::cout << peer_ << " " << request_.method_string() << " " << request_.target() << " "
              << response_.result_int() << std::endl;
    http::async_write(stream_, response_,
                      beast::bind_front_handler(&Session::on_write, shared_from_this()));
  }

  void on_write(beast::error_code error, std::size_t) {
    if (error || !response_.keep_alive()) return close();
    read();
  }

  // Ends the sending side after what was already written. No new step is started, so the last
  // shared pointer goes and the socket closes with the session.
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  const Content& content_;
  std::string peer_;
  std::string answered_at_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  http::response<http::string_body> response_;
};

// Accepts connections and hands each to a Session of its own. The pending accept refers to this
// object, so it must stay in place while the io_context runs.
class Listener {
 public:
  // These calls throw on failure, for example when the port is taken, and main turns that into its
  // message and exit code 1. reuse_address only has effect when set before bind.
  Listener(asio::io_context& io, const tcp::endpoint& endpoint, const Content& content)
      : io_(io), acceptor_(io), content_(content) {
    acceptor_.open(endpoint.protocol());
    acceptor_.set_option(tcp::acceptor::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen(asio::socket_base::max_listen_connections);
  }

  // Asks the socket itself, so with port 0 it gives the port that the system picked.
  tcp::endpoint local_endpoint() const { return acceptor_.local_endpoint(); }

  void accept() {
    // One accept is pending at a time and its handler starts the next. The new socket gets its own
    // strand, on which the session's handlers run one after another.
    acceptor_.async_accept(asio::make_strand(io_),
                           [this](beast::error_code error, tcp::socket socket) {
                             // After close the pending accept still completes, with an error;
                             // returning here ends the chain. Other errors skip only that one
                             // connection.
                             if (!acceptor_.is_open()) return;
                             if (!error)
                               std::make_shared<Session>(std::move(socket), content_)->read();
                             accept();
                           });
  }

  void close() {
    beast::error_code ignored;
    acceptor_.close(ignored);
  }

 private:
  asio::io_context& io_;
  tcp::acceptor acceptor_;
  const Content& content_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    std::cout << USAGE;
    return 0;
  }
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::cerr << USAGE;
    return 2;
  }
  // Declared before io and listener, hence destroyed after them: sessions still held by pending
  // handlers go with io while their reference is valid.
  const Content content = make_content(*options);
  asio::io_context io(1);
  // Optional, so that it can be built inside the try block and still live until main ends.
  std::optional<Listener> listener;
  try {
    listener.emplace(io, options->listen, content);
  } catch (const boost::system::system_error& error) {
    std::cerr << SERVER_NAME << ": cannot listen on " << options->listen << ": "
              << error.code().message() << "\n";
    return 1;
  }
  listener->accept();
  asio::signal_set signals(io, SIGINT, SIGTERM);
  // Stopping makes run return without waiting for open connections; answers still under way are
  // dropped.
  signals.async_wait([&](beast::error_code, int) {
    listener->close();
    io.stop();
  });
  std::cout << SERVER_NAME << ": listening on http://" << listener->local_endpoint() << "/"
            << std::endl;
  // Blocks here, as the pending accept keeps it supplied with work, until the signal handler stops
  // it.
  io.run();
  std::cout << SERVER_NAME << ": stopped" << std::endl;
  return 0;
}
