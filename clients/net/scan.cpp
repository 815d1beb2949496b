#include "net/scan.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <unordered_set>

#include "common/text_fill.h"
#include "net/health_async.h"
#include "net/probe_socket.h"
#include "state/client_log.h"

namespace kestova::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr const char* SCAN_LINE = "훑기 %s곳 · 열린 포트 %s · 케스토바 %s · %s초";
constexpr const char* LOOPBACK = "127.0.0.1";
constexpr std::chrono::milliseconds LOOPBACK_TIMEOUT{1000};
constexpr std::chrono::milliseconds HEALTH_TIMEOUT{1500};
constexpr int WIDEST_PREFIX = 30;
// After the OS asks ARP again, the time its answer may take to come and be seen.
constexpr std::chrono::milliseconds ARP_ANSWER = LookBounds{}.arp_answer;
// How long a scan that finds nothing may keep waiting for ARP answers: on a /24 the OS's third
// request to the first half of the hosts, and the connection screen within 2.5 s of the start.
constexpr std::chrono::milliseconds ARP_WAIT_BUDGET{2200};

// The shortest prefix whose block holds no more than `cap` hosts: 22 for 1022.
int shortest_prefix(int cap) {
  return 32 - std::bit_width(static_cast<std::uint64_t>(cap) + 2) + 1;
}

std::string dotted(std::uint32_t address) {
  return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
         std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::optional<tcp::endpoint> endpoint_of(const std::string& host, int port) {
  error_code error;
  const auto address = asio::ip::make_address_v4(host, error);
  if (error || port < 1 || port > 65535) return std::nullopt;
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

// One TCP connect at a time on a socket and timer that are reused from probe to probe.
class ConnectProbe {
 public:
  using Done = std::function<void(Answer)>;

  explicit ConnectProbe(asio::io_context& io) : io_(io), socket_(io), timer_(io) {}

  // `done` runs once, from the context, after the socket was closed again.
  void start(const std::optional<tcp::endpoint>& to, std::chrono::milliseconds timeout, Done done) {
    done_ = std::move(done);
    answer_ = Answer::refused;
    error_code error;
    if (to) socket_.open(tcp::v4(), error);
    if (!to || error) {  // out of sockets, say: this host counts as closed and the sweep goes on
      pending_ = 1;
      asio::post(io_, [this] { settle(); });
      return;
    }
    // Windows answers a refusal only after retrying the SYN for about two seconds, which would make
    // every closed port cost the whole time-out; this asks for no SYN retransmission
    // (SIO_TCP_INITIAL_RTO), so a refusal ends the probe at once. Best effort: systems that refuse
    // the option, Wine among them, probe as before. A SYN or SYN-ACK that is lost is made up for
    // by the scan's second look, not by the OS.
    prepare_probe_socket(socket_);
    pending_ = 2;
    // Deadlines on a millisecond grid: the probes started within one millisecond time out
    // together, in one wake-up, instead of one wake-up each.
    timer_.expires_at(std::chrono::ceil<std::chrono::milliseconds>(
        asio::steady_timer::clock_type::now() + timeout));
    timer_.async_wait([this](const error_code& waited) {
      if (waited != asio::error::operation_aborted) {
        answer_ = Answer::silent;
        close();
      }
      settle();
    });
    socket_.async_connect(*to, [this](const error_code& connected) {
      if (!connected) answer_ = Answer::open;
      timer_.cancel();
      settle();
    });
  }

 private:
  void close() {
    error_code ignored;
    socket_.close(ignored);
  }
  void settle() {
    if (--pending_ > 0) return;
    close();
    std::exchange(done_, nullptr)(answer_);
  }

  asio::io_context& io_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  Done done_;
  int pending_ = 0;
  Answer answer_ = Answer::refused;
};

using Next = std::function<void()>;

// Runs `count` operations in index order with at most `lanes` of them unfinished: each lane takes
// the next index when its operation calls the lane's `next`. operation(lane, index, next).
template <typename Operation>
void run_in_lanes(asio::io_context& io, std::size_t count, int lanes, Operation operation) {
  std::size_t taken = 0;
  std::vector<Next> next(
      std::min<std::size_t>(count, static_cast<std::size_t>(std::max(lanes, 1))));
  for (std::size_t lane = 0; lane < next.size(); ++lane) {
    next[lane] = [&, lane] {
      if (taken < count) operation(lane, taken++, next[lane]);
    };
  }
  for (const Next& start : next) start();
  io.run();
  io.restart();
}

// The progress of a scan that has no observer goes nowhere.
void step(ScanProgress* progress) {
  if (progress) progress->step();
}

// Every candidate once, each attempt's start and answer told to `look`; true for the open hosts.
std::vector<bool> sweep(asio::io_context& io, const std::vector<std::string>& hosts, int port,
                        std::chrono::milliseconds timeout, int workers, ScanProgress* progress,
                        SecondLook& look) {
  std::vector<bool> open(hosts.size(), false);
  std::vector<std::unique_ptr<ConnectProbe>> probes;
  run_in_lanes(io, hosts.size(), workers,
               [&](std::size_t lane, std::size_t index, const Next& next) {
                 if (lane == probes.size()) probes.push_back(std::make_unique<ConnectProbe>(io));
                 const auto started = std::chrono::steady_clock::now();
                 probes[lane]->start(endpoint_of(hosts[index], port), timeout,
                                     [&, index, started, progress](Answer answer) {
                                       open[index] = answer == Answer::open;
                                       look.answered(index, started, answer);
                                       step(progress);
                                       next();
                                     });
               });
  return open;
}

std::vector<std::optional<ServerInfo>> health_round(asio::io_context& io,
                                                    const std::vector<std::string>& hosts, int port,
                                                    int workers, ScanProgress* progress) {
  std::vector<std::optional<ServerInfo>> answers(hosts.size());
  run_in_lanes(io, hosts.size(), workers, [&](std::size_t, std::size_t index, const Next& next) {
    async_health(io, hosts[index], port, HEALTH_TIMEOUT,
                 [&answers, index, &next, progress](std::optional<ServerInfo> info) {
                   answers[index] = std::move(info);
                   step(progress);
                   next();
                 });
  });
  return answers;
}

// The second look on the scan's context: the attempts that `look` asks for, at most `workers` at
// a time, and the health probe of each host that opens, at once. The neighbour table is read again
// whenever an attempt ends (once for all that end together) and as often as `look` asks while ARP
// answers are awaited.
class SecondLookRun {
 public:
  SecondLookRun(asio::io_context& io, const std::vector<std::string>& hosts, int port,
                std::chrono::milliseconds timeout, int workers, SecondLook& look,
                const NeighbourSource& neighbours, SecondLook::Time budget_end,
                std::vector<bool>& open, std::vector<std::optional<ServerInfo>>& answers)
      : io_(io),
        hosts_(hosts),
        port_(port),
        timeout_(timeout),
        workers_(std::max(workers, 1)),
        look_(look),
        neighbours_(neighbours),
        wait_until_(budget_end),
        open_(open),
        answers_(answers),
        timer_(io) {}

  void run(bool searching) {
    searching_ = searching;
    // Every host's next ARP request, and the time its answer takes, are waited for (the last
    // candidates were first asked one time-out before the sweep ended), and further requests as
    // long as the scan stays within its budget. One read of the table serves the first look too:
    // under Wine a read of a few hundred entries takes a tenth of a second.
    const std::optional<platform::NeighbourTable> table = neighbours_();
    const auto retransmit = table ? table->retransmit : platform::NeighbourTable{}.retransmit;
    wait_until_ = std::max(std::chrono::steady_clock::now() - timeout_ + retransmit + ARP_ANSWER,
                           wait_until_);
    look_now(table);
    io_.run();
    io_.restart();
  }

 private:
  void look_now() { look_now(neighbours_()); }

  void look_now(const std::optional<platform::NeighbourTable>& table) {
    look_posted_ = false;
    const SecondLook::Step step =
        look_.look(std::chrono::steady_clock::now(), table, searching_, wait_until_);
    queued_.insert(queued_.end(), step.attempt.begin(), step.attempt.end());
    start_queued();
    if (step.look_again) {
      timer_.expires_at(*step.look_again);
      timer_.async_wait([this](const error_code& waited) {
        if (!waited) look_now();
      });
    } else {
      timer_.cancel();
    }
  }

  void look_soon() {
    if (std::exchange(look_posted_, true)) return;
    asio::post(io_, [this] { look_now(); });
  }

  void start_queued() {
    while (!queued_.empty() && in_flight_ < workers_) {
      const std::size_t index = queued_.front();
      queued_.pop_front();
      if (idle_.empty()) {
        probes_.push_back(std::make_unique<ConnectProbe>(io_));
        idle_.push_back(probes_.back().get());
      }
      ConnectProbe* probe = idle_.back();
      idle_.pop_back();
      ++in_flight_;
      const auto started = std::chrono::steady_clock::now();
      probe->start(endpoint_of(hosts_[index], port_), timeout_,
                   [this, index, started, probe](Answer answer) {
                     --in_flight_;
                     idle_.push_back(probe);
                     look_.answered(index, started, answer);
                     if (answer == Answer::open) health(index);
                     look_soon();
                   });
    }
  }

  void health(std::size_t index) {
    open_[index] = true;
    async_health(io_, hosts_[index], port_, HEALTH_TIMEOUT,
                 [this, index](std::optional<ServerInfo> info) {
                   if (info) searching_ = false;
                   answers_[index] = std::move(info);
                 });
  }

  asio::io_context& io_;
  const std::vector<std::string>& hosts_;
  const int port_;
  const std::chrono::milliseconds timeout_;
  const int workers_;
  SecondLook& look_;
  const NeighbourSource& neighbours_;
  SecondLook::Time wait_until_;
  std::vector<bool>& open_;
  std::vector<std::optional<ServerInfo>>& answers_;
  asio::steady_timer timer_;
  std::deque<std::size_t> queued_;
  std::vector<std::unique_ptr<ConnectProbe>> probes_;
  std::vector<ConnectProbe*> idle_;
  int in_flight_ = 0;
  bool searching_ = true;
  bool look_posted_ = false;
};

std::vector<std::uint32_t> addresses(const std::vector<std::string>& hosts) {
  std::vector<std::uint32_t> values;
  values.reserve(hosts.size());
  for (const std::string& host : hosts) values.push_back(parse_ipv4(host).value_or(0));
  return values;
}

// The scan's context, or absent when the system gives none (no descriptor left, say): the caller
// then answers as if no socket could be had. The timer makes the context take what it needs from
// the system (its reactor, or on Windows its timer thread) here rather than at the first probe.
std::unique_ptr<asio::io_context> make_context() {
  try {
    auto io = std::make_unique<asio::io_context>(1);
    const asio::steady_timer reactor_ready(*io);
    return io;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::string scan_line(std::size_t places, std::size_t open, std::size_t servers, double seconds) {
  return common::fill(SCAN_LINE, {std::to_string(places), std::to_string(open),
                                  std::to_string(servers), common::seconds_text(seconds)});
}

}  // namespace

std::vector<std::string> candidates(const NetworkList& nets, int cap) {
  std::vector<std::string> hosts;
  if (cap < 1) return hosts;
  const std::size_t limit = 2 * static_cast<std::size_t>(cap);
  const int narrowest = shortest_prefix(cap);
  std::unordered_set<std::uint32_t> listed;
  for (const auto& [address, length] : nets) {
    const std::optional<std::uint32_t> value = parse_ipv4(address);
    if (!value) continue;
    const int prefix = std::min(WIDEST_PREFIX, std::max(narrowest, length));
    const std::uint64_t size = std::uint64_t{1} << (32 - prefix);
    const std::uint64_t block = *value & ~(size - 1);
    for (std::uint64_t host = block + 1; host < block + size - 1; ++host) {
      // Whatever follows the cut would be dropped, so the walk can stop there.
      if (hosts.size() == limit) return hosts;
      if (listed.insert(static_cast<std::uint32_t>(host)).second) {
        hosts.push_back(dotted(static_cast<std::uint32_t>(host)));
      }
    }
  }
  return hosts;
}

bool tcp_open(const std::string& host, int port, std::chrono::milliseconds timeout) {
  const std::unique_ptr<asio::io_context> io = make_context();
  if (!io) return false;
  ConnectProbe probe(*io);
  bool answer = false;
  probe.start(endpoint_of(host, port), timeout,
              [&answer](Answer answered) { answer = answered == Answer::open; });
  io->run();
  return answer;
}

std::vector<ServerInfo> scan(int port, const std::optional<NetworkList>& nets, bool include_local,
                             std::chrono::milliseconds timeout, int workers, ScanProgress* progress,
                             const NeighbourSource& neighbours) {
  const std::unique_ptr<asio::io_context> context = make_context();
  if (!context) {
    state::log(scan_line(candidates(nets ? *nets : local_nets()).size(), 0, 0, 0));
    return {};
  }
  asio::io_context& io = *context;
  std::vector<ServerInfo> result;
  if (include_local) {
    async_health(io, LOOPBACK, port, LOOPBACK_TIMEOUT, [&result](std::optional<ServerInfo> info) {
      if (info) result.push_back(std::move(*info));
    });
    io.run();
    io.restart();
  }
  const NetworkList own = nets ? *nets : local_nets();
  const std::vector<std::string> hosts = candidates(own);

  const auto started = std::chrono::steady_clock::now();
  SecondLook look(addresses(hosts));
  if (progress) progress->begin(ScanProgress::CONNECTS, hosts.size());
  std::vector<bool> open = sweep(io, hosts, port, timeout, workers, progress, look);
  std::vector<std::size_t> open_at;
  std::vector<std::string> open_hosts;
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (open[i]) {
      open_at.push_back(i);
      open_hosts.push_back(hosts[i]);
    }
  }
  if (progress) progress->begin(ScanProgress::HEALTH, open_hosts.size());
  std::vector<std::optional<ServerInfo>> answers(hosts.size());
  std::vector<std::optional<ServerInfo>> swept =
      health_round(io, open_hosts, port, workers, progress);
  bool found = !result.empty();
  for (std::size_t i = 0; i < open_at.size(); ++i) {
    found = found || swept[i].has_value();
    answers[open_at[i]] = std::move(swept[i]);
  }

  SecondLookRun(io, hosts, port, timeout, workers, look, neighbours, started + ARP_WAIT_BUDGET,
                open, answers)
      .run(!found);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;

  // This PC's server answered on 127.0.0.1 already; its LAN addresses would list it twice.
  std::set<std::string> skipped;
  if (!result.empty() && result.front().host == LOOPBACK) {
    for (const auto& pair : own) skipped.insert(pair.first);
  }
  for (std::optional<ServerInfo>& answer : answers) {
    if (answer && !skipped.contains(answer->host)) result.push_back(std::move(*answer));
  }
  const auto opened = static_cast<std::size_t>(std::count(open.begin(), open.end(), true));
  state::log(scan_line(hosts.size(), opened, result.size(), took.count()));
  return result;
}

}  // namespace kestova::net
