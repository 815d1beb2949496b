#include "net/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <regex>
#include <system_error>
#include <thread>

#include "common/utf8.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_messages.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestova::net {
namespace {

using namespace std::chrono_literals;
using support::FakeHttpServer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Keeps the order of the servers, which the tests compare as well as the hosts.
std::vector<std::string> hosts_of(const std::vector<ServerInfo>& servers) {
  std::vector<std::string> hosts;
  for (const ServerInfo& server : servers) hosts.push_back(server.host);
  return hosts;
}

// Stand-ins on chosen loopback addresses, all on one port that is free on every one of them.
// The subnet 127.0.7.0/24 belongs to these tests alone; every address in it without a stand-in
// refuses at once.
class LoopbackLan {
 public:
  static constexpr const char* KESTOVA_A = "127.0.7.13";
  static constexpr const char* OTHER_WEB = "127.0.7.30";
  static constexpr const char* KESTOVA_B = "127.0.7.200";
  static constexpr const char* THIS_PC = "127.0.0.1";

  explicit LoopbackLan(bool kestova_on_this_pc) {
    // bind_all leaves either all four servers or none, so an empty list means that the round
    // failed and another may be tried.
    for (int attempt = 0; attempt < 20 && servers_.empty(); ++attempt) bind_all();
    if (servers_.empty()) throw std::runtime_error("no port free on every stand-in address");
    // The indices follow the order of binding: .13, .30, .200, then 127.0.0.1.
    servers_[0]->answer("/api/health", support::health_reply("1.0.0", "1.0.0+t"));
    servers_[1]->answer("/api/health", support::http_reply(200, R"({"product": "other"})"));
    servers_[2]->answer("/api/health", support::health_reply("2.0.0", "2.0.0+t"));
    // The body is a valid health reply in both cases; with false, only the status 404 keeps this
    // server out of the results.
    servers_[3]->answer("/api/health",
                        support::http_reply(kestova_on_this_pc ? 200 : 404,
                                            support::health_body("9.0.0", "9.0.0+t")));
  }

  int port() const { return servers_[0]->port(); }
  const FakeHttpServer& this_pc() const { return *servers_[3]; }

 private:
  void bind_all() {
    try {
      // The first server is made without a port, and the others must then get the very port it
      // has, because a scan probes a single port on all hosts.
      servers_.push_back(std::make_unique<FakeHttpServer>(KESTOVA_A));
      for (const char* address : {OTHER_WEB, KESTOVA_B, THIS_PC}) {
        servers_.push_back(std::make_unique<FakeHttpServer>(address, port()));
      }
    } catch (const std::system_error&) {
      // Dropping the servers already bound lets the next attempt start over with another first
      // server instead of keeping a port that is taken elsewhere.
      servers_.clear();
    }
  }

  std::vector<std::unique_ptr<FakeHttpServer>> servers_;
};

// A listener whose accept queue is full: further connection attempts get no answer at all,
// like a host that is absent.
class Unanswering {
 public:
  // With port 0 the system picks a free port, which port() then reports for the other silent hosts
  // to share.
  Unanswering(const std::string& address, int port) : acceptor_(io_), filler_(io_) {
    const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address_v4(address),
                                            static_cast<unsigned short>(port));
    acceptor_.open(at.protocol());
    acceptor_.bind(at);
    // With a backlog of 0, Linux still queues one finished connection, and filler_ takes that
    // place.
    acceptor_.listen(0);
    // Succeeds without an accept, since the kernel completes the handshake itself. Nothing ever
    // accepts the connection, so the queue stays full as long as this object lives.
    filler_.connect(acceptor_.local_endpoint());
  }

  int port() const { return acceptor_.local_endpoint().port(); }

 private:
  // Declared first because the acceptor and the socket are built on it and must be destroyed
  // before it.
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::socket filler_;
};

// Each test gets a new fixture and so an empty log, which lets the tests expect an exact number of
// lines.
class Scan : public ::testing::Test {
 protected:
  std::vector<std::string> log_messages() const { return support::log_messages(home_.path()); }

  support::TempDir home_;
  // Must follow home_: it is built from that path, and it is destroyed before the folder is.
  support::ScopedEnv env_{"KESTOVA_CLIENT_HOME", common::utf8_from_path(home_.path())};
};

const NetworkList LAN{{"127.0.7.1", 24}};

TEST_F(Scan, ThisPcFirstThenTheLanInCandidateOrderAndOneLogLine) {
  const LoopbackLan lan(true);
  const std::vector<ServerInfo> found = scan(lan.port(), LAN);
  ASSERT_THAT(hosts_of(found), ElementsAre("127.0.0.1", "127.0.7.13", "127.0.7.200"));
  for (const ServerInfo& server : found) EXPECT_EQ(server.port, lan.port());
  EXPECT_EQ(found[1].version, "1.0.0");
  EXPECT_EQ(found[2].tag, "2.0.0+t");

  const std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  // The web server that is not Kestova counts as an open port only.
  EXPECT_TRUE(std::regex_match(lines[0],
                               std::regex(R"(훑기 254곳 · 열린 포트 3 · 케스토바 3 · \d+\.\d초)")))
      << lines[0];
}

TEST_F(Scan, OwnAddressesGiveWayOnlyToAnAnswerOn127) {
  // The stand-in at .13 plays this PC's own LAN address.
  const NetworkList own{{"127.0.7.1", 24}, {LoopbackLan::KESTOVA_A, 24}};
  struct Case {
    bool kestova_on_this_pc;
    bool include_local;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {true, true, {"127.0.0.1", "127.0.7.200"}},
      {true, false, {"127.0.7.13", "127.0.7.200"}},
      {false, true, {"127.0.7.13", "127.0.7.200"}},
  };
  for (const Case& c : cases) {
    const LoopbackLan lan(c.kestova_on_this_pc);
    EXPECT_THAT(hosts_of(scan(lan.port(), own, c.include_local)), ElementsAreArray(c.expected))
        << c.kestova_on_this_pc << c.include_local;
    EXPECT_EQ(lan.this_pc().connections(), c.include_local ? 1 : 0);
  }
  const std::vector<std::string> lines = log_messages();
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    // Two servers each time: in the first case .13 answers as well, but is left out before the
    // results are counted.
    EXPECT_THAT(line, ::testing::StartsWith("훑기 254곳 · 열린 포트 3 · 케스토바 2 · "));
  }
}

TEST_F(Scan, AnEmptyNetworkListProbesOnlyThisPc) {
  const LoopbackLan lan(true);
  EXPECT_THAT(hosts_of(scan(lan.port(), NetworkList{})), ElementsAre("127.0.0.1"));
  EXPECT_THAT(hosts_of(scan(lan.port(), NetworkList{}, false)), IsEmpty());
  // The first line has 0 places and yet 1 server, because the loopback answer counts as a result
  // but not as a candidate. The clock starts after that probe, hence 0.0 seconds.
  EXPECT_THAT(log_messages(), ElementsAre("훑기 0곳 · 열린 포트 0 · 케스토바 1 · 0.0초",
                                          "훑기 0곳 · 열린 포트 0 · 케스토바 0 · 0.0초"));
}

TEST_F(Scan, ScansOnTwoThreadsAtOnceKeepToThemselves) {
  const LoopbackLan lan(true);
  std::vector<ServerInfo> on_helper;
  std::thread helper([&] { on_helper = scan(lan.port(), LAN); });
  const std::vector<ServerInfo> on_main = scan(lan.port(), LAN, false);
  // on_helper may be read only after the join.
  helper.join();
  EXPECT_THAT(hosts_of(on_helper), ElementsAre("127.0.0.1", "127.0.7.13", "127.0.7.200"));
  EXPECT_THAT(hosts_of(on_main), ElementsAre("127.0.7.13", "127.0.7.200"));
  EXPECT_EQ(log_messages().size(), 2u);
}

// Six hosts that never answer: with two probes in flight the sweep takes three rounds of the
// time-out, with six one round.
TEST_F(Scan, AtMostWorkersProbesAreInFlight) {
  std::vector<std::unique_ptr<Unanswering>> silent;
  silent.push_back(std::make_unique<Unanswering>("127.0.8.1", 0));
  for (int host = 2; host <= 6; ++host) {
    silent.push_back(
        std::make_unique<Unanswering>("127.0.8." + std::to_string(host), silent[0]->port()));
  }
  // The /29 block holds exactly .1 to .6, so no refusing host shortens the sweep.
  const NetworkList six{{"127.0.8.1", 29}};
  const auto timed = [&](int workers) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(scan(silent[0]->port(), six, false, 200ms, workers), IsEmpty());
    return std::chrono::steady_clock::now() - started;
  };
  // Three rounds of 200 ms. Deadlines are rounded up to the next millisecond, never down, so this
  // lower bound holds.
  EXPECT_GE(timed(2), 600ms);
  // One round takes 200 ms; the rest is room for the other work of the scan and a slow machine.
  EXPECT_LT(timed(6), 1200ms);
  EXPECT_THAT(log_messages(),
              ElementsAre(::testing::StartsWith("훑기 6곳 · 열린 포트 0 · 케스토바 0 · "),
                          ::testing::StartsWith("훑기 6곳 · 열린 포트 0 · 케스토바 0 · ")));
}

// What a window on another thread sees of a scan: phases in order, counts that only grow within
// a phase and never pass its total, and the last phase ended at its total.
TEST_F(Scan, ProgressFollowsBothPhasesToTheirTotals) {
  std::vector<std::unique_ptr<Unanswering>> silent;
  silent.push_back(std::make_unique<Unanswering>("127.0.8.1", 0));
  for (int host = 2; host <= 6; ++host) {
    silent.push_back(
        std::make_unique<Unanswering>("127.0.8." + std::to_string(host), silent[0]->port()));
  }
  ScanProgress progress;
  std::vector<ScanProgress::Counts> seen;
  // Atomic because this thread clears it while the watcher reads it. The vector needs no lock:
  // only the watcher fills it, and it is read after the join.
  std::atomic<bool> scanning{true};
  std::thread watcher([&] {
    while (scanning) {
      seen.push_back(progress.read());
      std::this_thread::sleep_for(5ms);
    }
  });
  scan(silent[0]->port(), NetworkList{{"127.0.8.1", 29}}, false, 200ms, 2, &progress);
  scanning = false;
  watcher.join();

  int most_connects_seen = 0;
  // Starts as NOT_STARTED with zero counts, so the first reading passes whatever the scan had
  // reached by then.
  ScanProgress::Counts last;
  for (const ScanProgress::Counts& counts : seen) {
    EXPECT_GE(counts.phase, last.phase);
    // A new phase starts again from 0, so the count may fall when the phase changes.
    if (counts.phase == last.phase) {
      EXPECT_GE(counts.done, last.done);
    }
    EXPECT_LE(counts.done, counts.total);
    if (counts.phase == ScanProgress::CONNECTS) {
      EXPECT_EQ(counts.total, 6);
      most_connects_seen = std::max(most_connects_seen, counts.done);
    }
    last = counts;
  }
  // The count stands at 2 and then at 4 for a whole round each. The 6 may go unseen, because the
  // health phase begins right after the last answers.
  EXPECT_GE(most_connects_seen, 4);  // three rounds of two, watched every 5 ms
  const ScanProgress::Counts none_open = progress.read();
  EXPECT_EQ(none_open.phase, ScanProgress::HEALTH);
  // The health phase is begun even when no port was open, with nothing to do.
  EXPECT_EQ(none_open.total, 0);

  const LoopbackLan lan(false);
  // The same object serves a second scan: begin replaces phase, count and total in one store, so
  // nothing of the first scan remains.
  scan(lan.port(), LAN, false, 400ms, 128, &progress);
  const ScanProgress::Counts ended = progress.read();
  EXPECT_EQ(ended.phase, ScanProgress::HEALTH);
  EXPECT_EQ(ended.done, 3);  // the open ports of .13, .30 and .200
  EXPECT_EQ(ended.total, 3);
}

// A server whose first SYN went unanswered during the sweep (its accept queue full), and that
// answers from the moment the scan first reads the neighbour table. Only the table's word that the
// host answered ARP gets it a second attempt; it is then one place and one open port in the log.
TEST_F(Scan, AHostThatAnsweredArpButNotTheSweepIsTriedAgainAndCountedOnce) {
  struct Case {
    // Without a value, the table has no entry for the host at all.
    std::optional<platform::NeighbourState> entry;
    bool found;
  };
  const Case cases[] = {{platform::NeighbourState::resolved, true},
                        {platform::NeighbourState::failed, false},
                        {std::nullopt, false}};
  for (const Case& c : cases) {
    auto silent = std::make_unique<Unanswering>("127.0.7.61", 0);
    const int port = silent->port();
    std::unique_ptr<FakeHttpServer> server;
    // The scan first calls this after the sweep and its health round, so the host is silent for
    // the whole sweep and answers from then on.
    const NeighbourSource table = [&]() -> std::optional<platform::NeighbourTable> {
      if (silent) {
        // The silent listener has to release the address and port before the server can bind them.
        // Later calls find it gone and leave the server as it is.
        silent.reset();
        server = std::make_unique<FakeHttpServer>("127.0.7.61", port);
        server->answer("/api/health", support::health_reply("3.0.0"));
      }
      platform::NeighbourTable now;
      if (c.entry) now.entries.push_back({*parse_ipv4("127.0.7.61"), *c.entry});
      return now;
    };
    const std::vector<ServerInfo> found =
        scan(port, NetworkList{{"127.0.7.61", 30}}, false, 200ms, SCAN_WORKERS, nullptr, table);
    EXPECT_EQ(hosts_of(found),
              c.found ? std::vector<std::string>{"127.0.7.61"} : std::vector<std::string>{});
  }
  // The host that was tried twice is still one open port, since the scan keeps one flag for each
  // candidate.
  EXPECT_THAT(log_messages(),
              ElementsAre(::testing::StartsWith("훑기 2곳 · 열린 포트 1 · 케스토바 1 · "),
                          ::testing::StartsWith("훑기 2곳 · 열린 포트 0 · 케스토바 0 · "),
                          ::testing::StartsWith("훑기 2곳 · 열린 포트 0 · 케스토바 0 · ")));
}

TEST(TcpOpen, AnswersTrueOnlyForAnEstablishedConnection) {
  const FakeHttpServer server("127.0.7.13");
  const Unanswering silent("127.0.7.14", server.port());
  EXPECT_TRUE(tcp_open("127.0.7.13", server.port(), 400ms));
  // A connection is all it takes: no HTTP request reaches the server.
  EXPECT_EQ(server.requests().size(), 0u);

  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(tcp_open("127.0.7.15", server.port(), 2000ms));  // refused
  // Far below the 2000 ms allowed, so the refusal itself ended the probe and not the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);

  const auto waited = std::chrono::steady_clock::now();
  EXPECT_FALSE(tcp_open("127.0.7.14", server.port(), 300ms));
  EXPECT_GE(std::chrono::steady_clock::now() - waited, 290ms);

  // Not an IPv4 text, so it fails without a name lookup.
  EXPECT_FALSE(tcp_open("no-such-host", server.port(), 400ms));
  EXPECT_FALSE(tcp_open("127.0.7.13", 0, 400ms));
  // Cut to 16 bits this would be the server's own port and the connection would succeed, so the
  // range must be checked before the cast.
  EXPECT_FALSE(tcp_open("127.0.7.13", 65536 + server.port(), 400ms));
}

// Both ends are included: 65 to 94 gives 30 hosts.
std::vector<std::string> span(const std::string& prefix, int first, int last) {
  std::vector<std::string> hosts;
  for (int i = first; i <= last; ++i) hosts.push_back(prefix + std::to_string(i));
  return hosts;
}

TEST(Candidates, ClampsToTheAlignedBlockWithoutNetworkAndBroadcast) {
  EXPECT_EQ(candidates({{"192.168.0.21", 24}}), span("192.168.0.", 1, 254));
  // The /32 is widened to the /30 from .20 to .23. The given address is the broadcast address of
  // that block, so it is not a candidate itself.
  EXPECT_EQ(candidates({{"192.168.0.23", 32}}),
            (std::vector<std::string>{"192.168.0.21", "192.168.0.22"}));
  EXPECT_EQ(candidates({{"192.168.0.23", 31}}), candidates({{"192.168.0.23", 30}}));
  EXPECT_EQ(candidates({{"192.168.0.70", 27}}), span("192.168.0.", 65, 94));

  const std::vector<std::string> wide = candidates({{"10.1.200.5", 8}});
  ASSERT_EQ(wide.size(), 1022u);
  EXPECT_EQ(wide.front(), "10.1.200.1");
  EXPECT_EQ(wide[254], "10.1.200.255");
  EXPECT_EQ(wide[255], "10.1.201.0");
  EXPECT_EQ(wide.back(), "10.1.203.254");
  // 192.168.0 and 192.168.3 fall in the same /22, which starts at 192.168.0.0.
  EXPECT_EQ(candidates({{"192.168.0.21", 16}}), candidates({{"192.168.3.9", 22}}));
  EXPECT_EQ(candidates({{"192.168.0.21", -5}}).size(), 1022u);
}

TEST(Candidates, EachHostOnceAtItsFirstPlaceCutAtTwiceTheCap) {
  EXPECT_EQ(candidates({{"192.168.0.21", 24}, {"192.168.0.99", 24}}).size(), 254u);

  // The /23 has 510 hosts, of which the /24 already listed 254; the other 256 follow, starting
  // with .0.255 and .1.0.
  const std::vector<std::string> overlap = candidates({{"192.168.0.21", 24}, {"192.168.1.7", 23}});
  ASSERT_EQ(overlap.size(), 510u);
  EXPECT_EQ(overlap[253], "192.168.0.254");
  EXPECT_EQ(overlap[254], "192.168.0.255");
  EXPECT_EQ(overlap[255], "192.168.1.0");
  EXPECT_EQ(overlap.back(), "192.168.1.254");

  const std::vector<std::string> cut =
      candidates({{"192.168.0.21", 24}, {"10.0.0.1", 22}, {"10.0.4.1", 22}});
  ASSERT_EQ(cut.size(), 2044u);
  EXPECT_EQ(cut.back(), "10.0.7.0");
  // The first two blocks make exactly 2044 hosts, so the third adds none.
  EXPECT_EQ(candidates({{"10.0.0.1", 22}, {"10.0.4.1", 22}, {"10.0.8.1", 22}}),
            candidates({{"10.0.0.1", 22}, {"10.0.4.1", 22}}));

  // A smaller cap narrows the clamp too: 6 hosts fit a /29.
  EXPECT_EQ(candidates({{"10.0.0.9", 24}}, 6), span("10.0.0.", 9, 14));
  // Two blocks of 6 hosts just fill the limit of twice the cap.
  EXPECT_EQ(candidates({{"10.0.0.9", 24}, {"10.0.1.9", 24}}, 6).size(), 12u);
  EXPECT_THAT(candidates({}), IsEmpty());
}

}  // namespace
}  // namespace kestova::net
