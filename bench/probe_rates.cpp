// The health probe against a stand-in server on loopback: probes per second with one and with 128
// in flight on one io_context (as the scan runs them), and what a probe costs over a bare TCP
// connect. Usage: probe-rates HOST PORT [COUNT]   (bench/probe-bench starts the server)

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "net/address.h"
#include "net/health_async.h"
#include "net/probe_socket.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Done = std::function<void(bool)>;
using StartOne = std::function<void(asio::io_context&, Done)>;

constexpr auto TIMEOUT = std::chrono::milliseconds(1500);
constexpr int WARM_UP = 200;

struct Run {
  double seconds;
  int ok;
};

// `total` operations, at most `in_flight` at a time, all on one thread.
Run run(int total, int in_flight, const StartOne& start_one) {
  asio::io_context io(1);
  int started = 0;
  int ok = 0;
  std::function<void()> launch = [&] {
    if (started == total) return;
    ++started;
    start_one(io, [&](bool good) {
      ok += good ? 1 : 0;
      launch();
    });
  };
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < in_flight; ++i) launch();
  io.run();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), ok};
}

void report(const char* what, int total, const Run& result) {
  std::printf("  %-34s %8.0f per second  %8.1f us each  (%d of %d ok)\n", what,
              total / result.seconds, result.seconds / total * 1e6, result.ok, total);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: probe-rates HOST PORT [COUNT]\n");
    return 2;
  }
  const std::string host = argv[1];
  const int port = std::atoi(argv[2]);
  const int count = argc > 3 ? std::atoi(argv[3]) : 5000;
  const std::optional<std::uint32_t> address = kestova::net::parse_ipv4(host);
  if (!address || count < 1) {
    std::fprintf(stderr, "probe-rates: HOST must be an IPv4 address and COUNT positive\n");
    return 2;
  }
  const tcp::endpoint endpoint(asio::ip::address_v4(*address), static_cast<unsigned short>(port));

  const StartOne probe = [&](asio::io_context& io, Done done) {
    kestova::net::async_health(
        io, host, port, TIMEOUT,
        [done](std::optional<kestova::net::ServerInfo> found) { done(found.has_value()); });
  };
  const StartOne connect = [&](asio::io_context& io, Done done) {
    auto socket = std::make_shared<tcp::socket>(io);
    boost::system::error_code error;
    socket->open(tcp::v4(), error);
    if (error) return done(false);
    kestova::net::prepare_probe_socket(*socket);
    socket->async_connect(endpoint, [socket, done](boost::system::error_code error) {
      socket->close(error);
      done(!error);
    });
  };

  run(WARM_UP, 1, probe);
  std::printf("probe benchmark against %s:%d, %d operations per line\n", host.c_str(), port, count);
  const Run connect_1 = run(count, 1, connect);
  report("bare TCP connect, 1 in flight", count, connect_1);
  const Run probe_1 = run(count, 1, probe);
  report("health probe, 1 in flight", count, probe_1);
  const Run connect_128 = run(count, 128, connect);
  report("bare TCP connect, 128 in flight", count, connect_128);
  const Run probe_128 = run(count, 128, probe);
  report("health probe, 128 in flight", count, probe_128);
  std::printf(
      "  added cost of a probe over a bare connect: %.1f us (1 in flight), %.1f us (128 in "
      "flight)\n",
      (probe_1.seconds - connect_1.seconds) / count * 1e6,
      (probe_128.seconds - connect_128.seconds) / count * 1e6);
  return probe_1.ok == count && probe_128.ok == count ? 0 : 1;
}
