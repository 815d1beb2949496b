#include "net/health.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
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
#include <vector>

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
// Connection attempts per hop, and the wait for an answer before the next one starts: on a LAN an
// answer takes milliseconds, so one that has not come by then was lost.
constexpr std::size_t CONNECT_ATTEMPTS = 4;
constexpr std::chrono::milliseconds CONNECT_RETRY{400};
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
        retry_timer_(strand_),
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
  // A lost SYN or SYN-ACK is not waited out: while no attempt has connected, another one starts
  // every CONNECT_RETRY, on a socket of its own, and the first to connect carries the request.
  // Windows probe sockets never retransmit a SYN themselves (prepare_probe_socket).
  void connect() {
    ++hop_;
    stream_.reset();
    connected_ = false;
    attempts_.clear();
    attempts_.reserve(CONNECT_ATTEMPTS);  // sockets with a connect under way never move
    endpoint_ = tcp::endpoint(asio::ip::address_v4(*parse_ipv4(asked_.host)),
                              static_cast<unsigned short>(asked_.port));
    connect_deadline_ = std::min(std::chrono::steady_clock::now() + timeout_, deadline_);
    try_connect();
  }

  void try_connect() {
    attempts_.emplace_back(strand_);
    tcp::socket& socket = attempts_.back();
    beast::error_code error;
    socket.open(tcp::v4(), error);
    if (error) return end_connect(error);
    prepare_probe_socket(socket);
    socket.async_connect(endpoint_,
                         beast::bind_front_handler(&Probe::on_attempt, shared_from_this(), hop_,
                                                   attempts_.size() - 1));
    // The timer wakes for the next attempt, or else at the end of the time for connecting.
    const auto next = std::chrono::steady_clock::now() + CONNECT_RETRY;
    const bool again = attempts_.size() < CONNECT_ATTEMPTS && next < connect_deadline_;
    retry_timer_.expires_at(again ? next : connect_deadline_);
    retry_timer_.async_wait(
        beast::bind_front_handler(&Probe::on_connect_timer, shared_from_this(), hop_, again));
  }

  // Handlers of an earlier hop's attempts may still come in after a redirect: `hop` tells them.
  void on_connect_timer(int hop, bool again, beast::error_code error) {
    if (hop != hop_ || error || connected_) return;
    if (again) return try_connect();
    end_connect(asio::error::timed_out);
  }

  void on_attempt(int hop, std::size_t index, beast::error_code error) {
    if (hop != hop_ || connected_ || error == asio::error::operation_aborted) return;
    if (error) return end_connect(error);  // a refusal is an answer for every attempt
    connected_ = true;
    stream_.emplace(std::move(attempts_[index]));
    end_connect({});
  }

  // The other attempts and the timer go; the connected one, if any, carries on.
  void end_connect(beast::error_code error) {
    connected_ = true;
    retry_timer_.cancel();
    for (tcp::socket& socket : attempts_) {
      beast::error_code ignored;
      socket.close(ignored);
    }
    if (error || !stream_) return finish({});
    send_request();
  }

  void send_request() {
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
  asio::steady_timer retry_timer_;
  std::vector<tcp::socket> attempts_;
  tcp::endpoint endpoint_;
  std::chrono::steady_clock::time_point connect_deadline_;
  bool connected_ = false;
  int hop_ = 0;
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
