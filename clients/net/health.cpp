#include "net/health.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <array>
#include <memory>

#include "common/build_identity.h"
#include "net/address.h"
#include "net/health_async.h"
#include "net/health_reply.h"
#include "net/probe_socket.h"

namespace kestova::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr int MAX_REDIRECTS = 10;
// A real server answers in milliseconds; a peer trickling one byte per wait is cut off here.
constexpr int EXCHANGE_TIMEOUTS = 4;
constexpr const char* HEALTH_PATH = "/api/health";
constexpr const char* USER_AGENT_PREFIX = "KestovaClient/";

// One probe: a connection per hop, each step bounded by the time-out and the whole exchange by
// the deadline, the answer judged by HealthReply. It owns everything it touches, so probes on one
// context never meet.
class Probe : public std::enable_shared_from_this<Probe> {
 public:
  using Done = std::function<void(std::optional<ServerInfo>)>;

  Probe(asio::io_context& io, std::string host, int port, std::chrono::milliseconds timeout,
        Done done)
      : strand_(asio::make_strand(io)),
        host_(std::move(host)),
        port_(port),
        timeout_(timeout),
        deadline_(std::chrono::steady_clock::now() + EXCHANGE_TIMEOUTS * timeout),
        done_(std::move(done)),
        asked_{host_, port_, HEALTH_PATH} {}

  void start() {
    // Posted, so that `done` never runs inside async_health, not even for a host refused here.
    asio::post(strand_, [self = shared_from_this()] {
      if (!parse_ipv4(self->host_) || self->port_ < 1 || self->port_ > 65535)
        return self->finish({});
      self->connect();
    });
  }

 private:
  void connect() {
    stream_.emplace(strand_);
    beast::error_code error;
    stream_->socket().open(tcp::v4(), error);
    if (error) return finish({});
    prepare_probe_socket(stream_->socket());
    const tcp::endpoint endpoint(asio::ip::address_v4(*parse_ipv4(asked_.host)),
                                 static_cast<unsigned short>(asked_.port));
    bound_next_step();
    stream_->async_connect(endpoint,
                           beast::bind_front_handler(&Probe::on_connect, shared_from_this()));
  }

  void on_connect(beast::error_code error) {
    if (error) return finish({});
    request_ = {http::verb::get, asked_.target, 11};
    request_.set(http::field::host, asked_.host + ":" + std::to_string(asked_.port));
    request_.set(http::field::user_agent, USER_AGENT_PREFIX + common::build_identity().version_tag);
    request_.set(http::field::accept_encoding, "identity");
    request_.set(http::field::connection, "close");
    bound_next_step();
    http::async_write(*stream_, request_,
                      beast::bind_front_handler(&Probe::on_write, shared_from_this()));
  }

  void on_write(beast::error_code error, std::size_t) {
    if (error) return finish({});
    reply_.emplace();
    read();
  }

  void read() {
    bound_next_step();
    stream_->async_read_some(asio::buffer(chunk_.data(), reply_->wanted()),
                             beast::bind_front_handler(&Probe::on_read, shared_from_this()));
  }

  void on_read(beast::error_code error, std::size_t size) {
    HealthReply::Progress progress;
    if (error == asio::error::eof) {
      progress = reply_->finish();
    } else if (error) {
      return finish({});
    } else {
      progress = reply_->feed(std::string_view(chunk_.data(), size));
    }
    if (progress == HealthReply::Progress::more) return read();
    if (progress == HealthReply::Progress::failed) return finish({});
    Verdict verdict = reply_->verdict(asked_, host_, port_);
    stream_->close();
    if (verdict.redirect && redirects_ < MAX_REDIRECTS) {
      ++redirects_;
      asked_ = std::move(*verdict.redirect);
      return connect();
    }
    finish(std::move(verdict.server));
  }

  // Each step waits at most one time-out, and never past the deadline.
  void bound_next_step() {
    stream_->expires_at(std::min(std::chrono::steady_clock::now() + timeout_, deadline_));
  }

  void finish(std::optional<ServerInfo> result) {
    if (stream_) stream_->close();
    const Done done = std::move(done_);
    done(std::move(result));
  }

  asio::strand<asio::io_context::executor_type> strand_;
  const std::string host_;
  const int port_;
  const std::chrono::milliseconds timeout_;
  const std::chrono::steady_clock::time_point deadline_;
  Done done_;
  HttpTarget asked_;
  int redirects_ = 0;
  std::optional<beast::tcp_stream> stream_;
  http::request<http::empty_body> request_;
  std::optional<HealthReply> reply_;
  std::array<char, READ_SIZE> chunk_;
};

}  // namespace

void async_health(asio::io_context& io, std::string host, int port,
                  std::chrono::milliseconds timeout,
                  std::function<void(std::optional<ServerInfo>)> done) {
  std::make_shared<Probe>(io, std::move(host), port, timeout, std::move(done))->start();
}

std::optional<ServerInfo> health(const std::string& host, int port,
                                 std::chrono::milliseconds timeout) {
  asio::io_context io(1);
  std::optional<ServerInfo> result;
  async_health(io, host, port, timeout,
               [&result](std::optional<ServerInfo> found) { result = std::move(found); });
  io.run();
  return result;
}

std::string app_url(std::string_view host, int port) {
  return "http://" + std::string(host) + ":" + std::to_string(port) + "/web/";
}

}  // namespace kestova::net
