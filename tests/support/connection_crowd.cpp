/*
 * Holds many client sockets to one loopback server and reports how the server treats them. They
 * share one io_context, which runs only on the calling thread, inside settle: exchange and
 * closed_by_server start asynchronous work on every socket and then call settle, so the time limit
 * covers the whole crowd and not each socket in turn. connect has to come first, and the closed_
 * methods answer in the order of the sockets.
 */
#include "tests/support/connection_crowd.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <thread>
#include <vector>

namespace kestova::support {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Members are destroyed in reverse order, so the sockets go before the io_context they refer to.
struct ConnectionCrowd::Sockets {
  asio::io_context io;
  std::vector<tcp::socket> all;
};

// Runs what was started for at most `limit`, then cancels what is left and lets it end.
void ConnectionCrowd::settle(std::chrono::milliseconds limit) {
  // A run that ended for lack of work leaves the context stopped, and run_for would return at once
  // without this.
  sockets_->io.restart();
  sockets_->io.run_for(limit);
  for (tcp::socket& socket : sockets_->all) {
    error_code ignored;
    socket.cancel(ignored);
  }
  sockets_->io.restart();
  // The cancelled handlers must run before the caller returns, as they refer to its local buffers.
  sockets_->io.run();
}

ConnectionCrowd::ConnectionCrowd(int count) : sockets_(std::make_unique<Sockets>()) {
  for (int i = 0; i < count; ++i) {
    error_code ec;
    tcp::socket socket(sockets_->io);
    socket.open(tcp::v4(), ec);
    // A socket that can't be opened is left out, so the crowd may be smaller than count.
    if (!ec) sockets_->all.push_back(std::move(socket));
  }
}

ConnectionCrowd::~ConnectionCrowd() {
  close();
}

int ConnectionCrowd::connect(int port, const std::string& first) {
  const tcp::endpoint server(asio::ip::make_address_v4("127.0.0.1"),
                             static_cast<unsigned short>(port));
  int connected = 0;
  for (tcp::socket& socket : sockets_->all) {
    error_code ec;
    socket.connect(server, ec);
    if (!ec && !first.empty()) asio::write(socket, asio::buffer(first), ec);
    connected += ec ? 0 : 1;
  }
  return connected;
}

int ConnectionCrowd::exchange(const std::string& request, const std::string& status_line,
                              std::chrono::milliseconds limit) {
  std::vector<std::string> answers(sockets_->all.size());
  for (std::size_t i = 0; i < sockets_->all.size(); ++i) {
    tcp::socket& socket = sockets_->all[i];
    asio::async_write(socket, asio::buffer(request), [&, i](error_code ec, std::size_t) {
      if (ec) return;
      // Reads until the server closes or settle cancels; bytes received by then stay in
      // answers[i], so a connection kept open can still count.
      asio::async_read(sockets_->all[i], asio::dynamic_buffer(answers[i]),
                       [](error_code, std::size_t) {});
    });
  }
  settle(limit);
  int good = 0;
  for (const std::string& answer : answers) good += answer.starts_with(status_line) ? 1 : 0;
  return good;
}

std::vector<bool> ConnectionCrowd::closed_by_server(std::chrono::milliseconds wait) {
  std::vector<bool> closed(sockets_->all.size(), false);
  std::vector<char> byte(sockets_->all.size());
  for (std::size_t i = 0; i < sockets_->all.size(); ++i) {
    sockets_->all[i].async_read_some(asio::buffer(&byte[i], 1),
                                     [&closed, i](error_code ec, std::size_t) {
                                       // An aborted read is one that settle had to cancel, as it
                                       // was still pending when the wait ran out.
                                       if (ec != asio::error::operation_aborted) closed[i] = true;
                                     });
  }
  settle(wait);
  return closed;
}

std::vector<bool> ConnectionCrowd::closed_on_server(std::chrono::milliseconds wait) {
  std::vector<bool> closed(sockets_->all.size(), false);
  // A socket closed over there answers the first byte with a reset, which fails the second send.
  for (int send = 0; send < 2; ++send) {
    if (send == 1) std::this_thread::sleep_for(wait);
    for (std::size_t i = 0; i < sockets_->all.size(); ++i) {
      error_code ec;
      if (!closed[i]) asio::write(sockets_->all[i], asio::buffer(" ", 1), ec);
      closed[i] = closed[i] || ec;
    }
  }
  return closed;
}

void ConnectionCrowd::close() {
  for (tcp::socket& socket : sockets_->all) {
    error_code ignored;
    socket.close(ignored);
  }
}

}  // namespace kestova::support
