/*
 * Serves scripted HTTP answers from one thread that runs an io_context, while the test's thread
 * sets the answers and reads the records through Shared, under its mutex. An accepted socket
 * becomes a Session, which sends the greeting if there is one, reads one request head, looks up
 * the reply by target, records the request and sends the reply's pieces in turn. A Session lives
 * through the shared pointer held by its pending handler, so it ends when a handler returns
 * without starting another operation. The reply builders only put bytes together and need no
 * server.
 */
#include "tests/support/fake_http_server.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>
#include <thread>

namespace kestova::support {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Caps the buffer a request head is read into: if no blank line comes within this many bytes, the
// read fails and the session ends with no answer and no record.
constexpr std::size_t HEAD_LIMIT = 65536;

// The four-iterator std::equal also compares lengths, so a prefix such as "Content" does not match
// "Content-Length". The casts matter because std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

const char* reason(int status) {
  static const std::map<int, const char*> reasons = {{200, "OK"},
                                                     {204, "No Content"},
                                                     {301, "Moved Permanently"},
                                                     {302, "Found"},
                                                     {303, "See Other"},
                                                     {307, "Temporary Redirect"},
                                                     {308, "Permanent Redirect"},
                                                     {404, "Not Found"},
                                                     {500, "Internal Server Error"}};
  const auto found = reasons.find(status);
  return found == reasons.end() ? "Status" : found->second;
}

// "GET /x HTTP/1.1\r\nName: value\r\n...\r\n\r\n"
FakeRequest parse_head(std::string_view head) {
  FakeRequest request;
  // Cuts one line off the front of head. Without a CRLF it takes all that is left and empties
  // head, so the next call returns an empty line and the header loop ends.
  const auto next_line = [&head] {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
    return line;
  };
  const std::string_view start = next_line();
  const std::size_t first = start.find(' ');
  // With no space at all, first is npos and first + 1 wraps to 0, so second is npos too. For "GET
  // /x HTTP/1.1" first is 3 and second is 6, which gives the target 2 characters from position 4;
  // without a second space the count is huge and substr stops at the line's end.
  const std::size_t second = start.find(' ', first + 1);
  request.method = start.substr(0, first);
  if (first != std::string_view::npos) request.target = start.substr(first + 1, second - first - 1);
  if (second != std::string_view::npos) request.version = start.substr(second + 1);
  for (std::string_view line = next_line(); !line.empty(); line = next_line()) {
    const std::size_t colon = line.find(':');
    // A line without a colon is kept as a header whose name is the whole line and whose value is
    // empty.
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return request;
}

}  // namespace

FakeReply http_reply(int status, std::string body, const Headers& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  bool has_length = false;
  for (const auto& [name, value] : headers) {
    head += name + ": " + value + "\r\n";
    has_length = has_length || same_name(name, "Content-Length");
  }
  // A Content-Length passed in by the test wins, even if it differs from the body's size, so a
  // test can announce a wrong length.
  if (!has_length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return {{{std::chrono::milliseconds(0), head + body}}, false};
}

std::string health_body(std::string_view version, std::string_view tag) {
  std::string body = R"({"product": "kestova")";
  if (!version.empty()) body += R"(, "version": ")" + std::string(version) + '"';
  if (!tag.empty()) body += R"(, "tag": ")" + std::string(tag) + '"';
  return body + "}";
}

FakeReply health_reply(std::string_view version, std::string_view tag) {
  return http_reply(200, health_body(version, tag));
}

FakeReply redirect_reply(int status, std::string location) {
  return http_reply(status, "", {{"Location", std::move(location)}});
}

FakeReply silent_reply() {
  // With no pieces, send(0) is at the end of the list at once and goes straight to hold().
  return {{}, true};
}

std::optional<std::string> FakeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

namespace {

// What the test set and what the server saw, shared by the test's thread and the server's.
struct Shared {
  mutable std::mutex lock;
  std::map<std::string, FakeReply> replies;
  std::string greeting;
  std::vector<FakeRequest> requests;
  int connections = 0;

  // Returns a copy made under the lock, so a later answer() for the same target does not change a
  // reply that is already being sent.
  FakeReply reply_for(const std::string& target) const {
    const std::lock_guard hold(lock);
    const auto found = replies.find(target);
    return found != replies.end() ? found->second : http_reply(404, "");
  }
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Shared& server)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), server_(server) {}

  void start(std::string greeting) {
    if (greeting.empty()) return read_head();
    // async_write only refers to the bytes, so they must stay in a member until the write
    // completes; reply_ is a member for the same reason.
    greeting_ = std::move(greeting);
    asio::async_write(socket_, asio::buffer(greeting_),
                      [self = shared_from_this()](error_code error, std::size_t) {
                        if (!error) self->read_head();
                      });
  }

 private:
  void read_head() {
    asio::async_read_until(socket_, asio::dynamic_buffer(head_, HEAD_LIMIT), "\r\n\r\n",
                           [self = shared_from_this()](error_code error, std::size_t size) {
                             if (!error) self->answer(size);
                           });
  }

  void answer(std::size_t head_size) {
    FakeRequest request = parse_head(std::string_view(head_).substr(0, head_size));
    reply_ = server_.reply_for(request.target);
    {
      // reply_for takes this lock itself and std::mutex is not recursive, so it has to be called
      // outside this block. Recording before send(0) means that a client which has its answer also
      // finds its request in requests().
      const std::lock_guard hold(server_.lock);
      server_.requests.push_back(std::move(request));
    }
    send(0);
  }

  // Sends one piece and, from the write's handler, calls itself for the next, so pieces never
  // overlap and each pause starts only when the piece before it has been written.
  void send(std::size_t index) {
    if (index == reply_.pieces.size()) return reply_.hold_open ? hold() : close();
    timer_.expires_after(reply_.pieces[index].pause);
    timer_.async_wait([self = shared_from_this(), index](error_code error) {
      if (error) return;
      asio::async_write(self->socket_, asio::buffer(self->reply_.pieces[index].bytes),
                        [self, index](error_code error, std::size_t) {
                          if (!error) self->send(index + 1);
                        });
    });
  }

  // Read and drop whatever comes until the client leaves.
  void hold() {
    socket_.async_read_some(asio::buffer(sink_),
                            [self = shared_from_this()](error_code error, std::size_t) {
                              if (!error) self->hold();
                            });
  }

  // Shuts only the sending side, which gives the client its end of stream, then reads on. Closing
  // the socket with unread input could reset the connection and cost the client the end of the
  // answer.
  void close() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    hold();
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  Shared& server_;
  std::string greeting_;
  std::string head_;
  FakeReply reply_;
  std::array<char, 4096> sink_;
};

}  // namespace

struct FakeHttpServer::Impl {
  // Declared first because the acceptor is built on it, and so destroyed last, together with the
  // pending handlers and the Sessions they own. Those Sessions outlive shared, so a Session
  // destructor must not use server_.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::string host;
  int port = 0;
  Shared shared;
  std::thread thread;

  void accept();
};

void FakeHttpServer::Impl::accept() {
  acceptor.async_accept([this](error_code error, tcp::socket socket) {
    if (!acceptor.is_open()) return;
    if (!error) {
      std::string first;
      {
        const std::lock_guard hold(shared.lock);
        ++shared.connections;
        first = shared.greeting;
      }
      std::make_shared<Session>(std::move(socket), shared)->start(std::move(first));
    }
    // Rearms after a failed accept too, so one error does not stop the server.
    accept();
  });
}

FakeHttpServer::FakeHttpServer(const std::string& address, int port)
    : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint endpoint(asio::ip::make_address_v4(address),
                               static_cast<unsigned short>(port));
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen(asio::socket_base::max_listen_connections);
  impl_->host = address;
  // For port 0 the system picks the port at bind, so the real one is read back here. host and port
  // are not written after the thread starts, which is why their getters take no lock.
  impl_->port = impl_->acceptor.local_endpoint().port();
  // Must come before the thread starts: run() returns at once when the io_context has no work.
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

FakeHttpServer::~FakeHttpServer() {
  // Stops the loop without waiting for open sessions; the join then makes sure no handler is
  // running when Impl is destroyed.
  impl_->io.stop();
  impl_->thread.join();
}

const std::string& FakeHttpServer::host() const {
  return impl_->host;
}
int FakeHttpServer::port() const {
  return impl_->port;
}

void FakeHttpServer::answer(const std::string& target, FakeReply reply) {
  const std::lock_guard hold(impl_->shared.lock);
  impl_->shared.replies[target] = std::move(reply);
}

void FakeHttpServer::greet(std::string bytes) {
  const std::lock_guard hold(impl_->shared.lock);
  impl_->shared.greeting = std::move(bytes);
}

std::vector<FakeRequest> FakeHttpServer::requests() const {
  const std::lock_guard hold(impl_->shared.lock);
  return impl_->shared.requests;
}

int FakeHttpServer::connections() const {
  const std::lock_guard hold(impl_->shared.lock);
  return impl_->shared.connections;
}

}  // namespace kestova::support
