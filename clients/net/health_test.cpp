/*
 * Drives the blocking and the asynchronous health probe against scripted loopback servers and
 * checks both the verdict and the time it took. A test registers replies by request target, probes
 * the server, then looks at the returned ServerInfo or at the requests the server recorded.
 * Replies are lists of delayed pieces, which lets a test shape slow, cut-off or endless answers.
 * Time bounds carry much of the meaning: a lower bound shows that the probe really waited, and an
 * upper bound below the time-out shows that it decided from what it saw. The last test covers the
 * JSON and URL forms of a found server.
 */
#include "net/health.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/build_identity.h"
#include "common/json_text.h"
#include "net/health_async.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/scoped_env.h"

namespace kestova::net {
namespace {

using namespace std::chrono_literals;
using support::FakeHttpServer;
using support::FakeReply;
using support::http_reply;
using support::redirect_reply;

// The body the probe must accept; its two version texts must come back as the result's version and
// tag.
const std::string GOOD = support::health_body("1.4.0", "1.4.0+b2");
// The time-out for the tests that run into it. The trickle test expects the whole probe to end at
// about four times this, 1200 ms, so changing it moves those bounds too.
constexpr auto SHORT = 300ms;

std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// The proxy listens on its own loopback address and the proxy variables point at it, so a probe
// that honoured them would show up there instead of at the server.
TEST(Health, SendsOnePlainGetStraightToTheHostWhateverTheProxySettings) {
  FakeHttpServer server;
  FakeHttpServer proxy("127.0.5.99");
  const std::string proxy_url = "http://127.0.5.99:" + std::to_string(proxy.port());
  const support::ScopedEnv http_proxy("http_proxy", proxy_url);
  const support::ScopedEnv http_proxy_upper("HTTP_PROXY", proxy_url);
  const support::ScopedEnv all_proxy("all_proxy", proxy_url);
  // An inherited no_proxy could exempt the server's address, and the proxy would then stay idle
  // for the wrong reason.
  const support::ScopedEnv no_proxy("no_proxy", std::nullopt);
  server.answer("/api/health", http_reply(200, GOOD));

  const std::optional<ServerInfo> found = health(server.host(), server.port());
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->host, "127.0.5.13");
  EXPECT_EQ(found->port, server.port());
  EXPECT_EQ(found->version, "1.4.0");
  EXPECT_EQ(found->tag, "1.4.0+b2");

  // Connections are counted, not requests, so merely opening a socket to the proxy fails the test.
  EXPECT_EQ(proxy.connections(), 0);
  const std::vector<support::FakeRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/health");
  EXPECT_EQ(requests[0].version, "HTTP/1.1");
  const support::Headers expected = {
      {"Host", "127.0.5.13:" + std::to_string(server.port())},
      {"User-Agent", "KestovaClient/" + common::build_identity().version_tag},
      {"Accept-Encoding", "identity"},
      {"Connection", "close"},
  };
  // The complete headers are compared: an extra one fails the test just as a missing one does.
  EXPECT_EQ(requests[0].headers, expected);
}

TEST(Health, JudgesTheFinalAnswer) {
  // 70000 bytes exceed the probe's 65536-byte cap, but the cut removes blanks only, so the object
  // before them is still complete.
  const std::string padded = GOOD + std::string(70000 - GOOD.size(), ' ');
  // The same total size, but the object itself is too long: 31 opening bytes, 69967 of padding and
  // 2 closing ones. The closing quote and brace lie past byte 65536, so what the probe keeps is
  // not valid JSON.
  std::string large = R"({"product": "kestova", "pad": ")";
  large += std::string(70000 - large.size() - 2, 'x') + "\"}";
  const struct {
    const char* name;
    FakeReply reply;
    bool server;
  } cases[] = {
      {"200 with the object", http_reply(200, GOOD), true},
      {"100-byte object padded with blanks to 70000 bytes", http_reply(200, padded), true},
      {"chunked",
       {{{0ms, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                   [] {
                     // A chunk's size line is hexadecimal: a 100-byte body is announced as 64. The
                     // chunk of size 0 after it ends the body.
                     char size[16];
                     std::snprintf(size, sizeof size, "%zx\r\n", GOOD.size());
                     return size + GOOD + "\r\n0\r\n\r\n";
                   }()}}},
       true},
      {"HTTP/1.0 ended by close", {{{0ms, "HTTP/1.0 200 OK\r\n\r\n" + GOOD}}}, true},
      {"the product in another letter case", http_reply(200, R"({"product": "Kestova"})"), false},
      {"200 with an empty body", http_reply(200, ""), false},
      {"204", http_reply(204, ""), false},
      {"404 with a valid body", http_reply(404, GOOD), false},
      {"500 with a valid body", http_reply(500, GOOD), false},
      {"a byte-order mark first", http_reply(200, "\xEF\xBB\xBF" + GOOD), false},
      {"a 70000-byte object", http_reply(200, large), false},
      {"a short body", {{{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n" + GOOD}}}, false},
      {"garbage", {{{0ms, "\x16\x03\x01\x02\x00garbage\r\n\r\n"}}}, false},
      {"a redirect without a Location", http_reply(302, ""), false},
  };
  FakeHttpServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One server serves all the cases, so registering the path again has to replace the previous
    // case's reply.
    server.answer("/api/health", c.reply);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(health(server.host(), server.port(), 2s).has_value(), c.server);
    // Half the 2 s time-out: a verdict reached only by waiting for the time-out would fail here,
    // even if it were the right one.
    EXPECT_LT(elapsed_since(start), 1s);
  }
}

TEST(Health, HostilePeersGiveAbsentWithinTheTimeOut) {
  // The SSH line is complete and can be refused on sight. The other cases break off where more
  // could still follow, so the probe is expected to wait for it.
  const struct {
    const char* name;
    std::string greeting;
    FakeReply reply;
    bool waits;  // for the time-out; otherwise the answer is refused as soon as it is seen
  } cases[] = {
      {"another protocol's greeting", "SSH-2.0-OpenSSH_9.2\r\n", support::silent_reply(), false},
      {"a greeting without a line end", "220 ", support::silent_reply(), true},
      {"accepts and never answers", "", support::silent_reply(), true},
      {"a header, then nothing",
       "",
       {{{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{"}}, true},
       true},
      {"half a header, then nothing", "", {{{0ms, "HTTP/1.1 200 OK\r\nCont"}}, true}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.greet(c.greeting);
    server.answer("/api/health", c.reply);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(health(server.host(), server.port(), SHORT).has_value());
    const auto took = elapsed_since(start);
    if (c.waits) {
      // At least 250 ms; the 50 ms of slack allow for coarse timers.
      EXPECT_GE(took, SHORT - 50ms);
    }
    // A refusal on sight must come in under 300 ms, before the time-out could have caused it; a
    // waiting case may take up to 1200 ms.
    EXPECT_LT(took, c.waits ? SHORT * 4 : SHORT);
  }
}

// The three pieces take 600 ms in all, twice the time-out. Each gap is only 200 ms, though, and
// the total stays below the overall limit of four time-outs, so the answer must count.
TEST(Health, ASlowAnswerWithinTheDeadlineCounts) {
  FakeHttpServer server;
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(GOOD.size()) + "\r\n\r\n";
  server.answer("/api/health",
                {{{200ms, head}, {200ms, GOOD.substr(0, 20)}, {200ms, GOOD.substr(20)}}});
  EXPECT_TRUE(health(server.host(), server.port(), SHORT).has_value());
}

TEST(Health, ATricklingPeerIsCutOffAtTheDeadline) {
  // Every byte comes just inside one time-out, for far longer than the probe's four time-outs.
  const auto trickle = [](std::string first, const std::string& rest) {
    FakeReply reply{{{0ms, std::move(first)}}, true};
    // One byte per piece, 100 ms apart when SHORT is 300 ms, so no single wait ever reaches the
    // time-out.
    for (const char c : rest) reply.pieces.push_back({SHORT / 3, std::string(1, c)});
    return reply;
  };
  // 69 bytes at 100 ms each would last 6.9 s, far past the expected cut-off at 1.2 s.
  const std::string long_head = "X-Pad: " + std::string(60, 'x') + "\r\n";
  FakeHttpServer head_server;
  head_server.answer("/api/health", trickle("HTTP/1.1 200 OK\r\n", long_head));
  FakeHttpServer body_server;
  body_server.answer("/api/health",
                     trickle("HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n",
                             R"({"product": "kestova", "pad": ")" + std::string(30, ' ')));
  // Ten redirects of 200 ms each need 2 s. Ten is still an allowed number, as
  // FollowsTenRedirectsButNotEleven shows, so only a deadline shared by all the hops can end this
  // probe.
  FakeHttpServer hops_server;
  for (int hop = 0; hop < 10; ++hop) {
    const std::string from = hop == 0 ? "/api/health" : "/hop" + std::to_string(hop);
    hops_server.answer(
        from, {{{SHORT * 2 / 3, "HTTP/1.1 302 Found\r\nLocation: /hop" + std::to_string(hop + 1) +
                                    "\r\nContent-Length: 0\r\n\r\n"}}});
  }
  hops_server.answer("/hop10", http_reply(200, GOOD));

  for (const FakeHttpServer* server : {&head_server, &body_server, &hops_server}) {
    SCOPED_TRACE(server == &head_server ? "head" : server == &body_server ? "body" : "redirects");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(health(server->host(), server->port(), SHORT).has_value());
    const auto took = elapsed_since(start);
    // With SHORT at 300 ms the window is 1150 ms to 2200 ms. The lower bound shows that the peer
    // was not dropped early, the upper one that arriving bytes do not extend the deadline.
    EXPECT_GE(took, SHORT * 4 - 50ms);
    EXPECT_LT(took, SHORT * 4 + 1s);
  }
}

TEST(Health, ReadsNoFurtherThanTheBodyCap) {
  // Far more is announced than is ever sent: the probe must judge the first 65536 bytes and go.
  FakeHttpServer server;
  // The blanks alone exceed 65536 bytes, so the cap can be reached. The final true keeps the
  // connection open, so the probe can't take a close for the end of the body.
  server.answer("/api/health", {{{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" +
                                           GOOD + std::string(70000, ' ')}},
                                true});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(health(server.host(), server.port(), 5s).has_value());
  // Well under the 5 s time-out: the probe must stop by itself at the cap and not wait for the
  // rest of the announced length.
  EXPECT_LT(elapsed_since(start), 2s);
}

TEST(Health, RefusedAndUnusableHostsGiveAbsentAtOnce) {
  int closed_port = 0;
  {
    // Destroying this server at the end of the block frees a port that was in use a moment ago, so
    // a connection to it should be refused.
    const FakeHttpServer gone;
    closed_port = gone.port();
  }
  // After the closed port come a name in place of an address and two ports outside 1 to 65535. Cut
  // to 16 bits, 70000 would turn into 4464, so it has to be refused before any such conversion.
  for (const auto& [host, port] :
       std::vector<std::pair<std::string, int>>{{"127.0.5.13", closed_port},
                                                {"localhost", 8300},
                                                {"127.0.5.13", 0},
                                                {"127.0.5.13", 70000}}) {
    SCOPED_TRACE(host + ":" + std::to_string(port));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(health(host, port, 2s).has_value());
    EXPECT_LT(elapsed_since(start), 1s);
  }
}

// A server whose first SYN goes unanswered: its accept queue is full until a moment after the
// probe began, as when the first SYN or SYN-ACK is lost on the way. The probe's next attempt gets
// through well before the OS would send the SYN again (after a second; on Windows never).
TEST(Health, ALostFirstSynIsMadeUpByAnotherAttemptWithinTheTimeOut) {
  namespace asio = boost::asio;
  using tcp = asio::ip::tcp;
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.5.41"), 0));
  // With a backlog of 0 one finished connection is enough to fill the queue.
  acceptor.listen(0);
  tcp::socket filler(io);
  // The system completes this handshake without an accept, so the filler occupies the queue before
  // the probe starts.
  filler.connect(acceptor.local_endpoint());
  std::thread server([&] {
    std::this_thread::sleep_for(300ms);
    tcp::socket first = acceptor.accept();  // the filler: room for one more
    tcp::socket probe = acceptor.accept();
    std::array<char, 4096> request;
    boost::system::error_code ignored;
    // The request is read before the socket closes: closing with unread data can send a reset that
    // destroys the reply on its way.
    probe.read_some(asio::buffer(request), ignored);
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(GOOD.size()) +
                              "\r\nConnection: close\r\n\r\n" + GOOD;
    asio::write(probe, asio::buffer(reply), ignored);
  });
  const auto start = std::chrono::steady_clock::now();
  const std::optional<ServerInfo> found =
      health("127.0.5.41", acceptor.local_endpoint().port(), 1500ms);
  const auto took = elapsed_since(start);
  // Joined before the assertions: a failing ASSERT_TRUE returns from the test, and destroying a
  // thread that is still joinable ends the whole process.
  server.join();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->version, "1.4.0");
  // Room appears at about 300 ms and the system's own retry comes at about 1000 ms, so success
  // before 950 ms must come from a new attempt by the probe.
  EXPECT_LT(took, 950ms);
}

TEST(Health, FollowsRedirectsWithinThePrivateNetworksAndKeepsTheProbedAddress) {
  FakeHttpServer first;
  FakeHttpServer second("127.0.5.14");
  const std::string second_url = "http://127.0.5.14:" + std::to_string(second.port());
  // A relative Location, with a query that must be kept in the next request's target; the second
  // hop is an absolute URL on another host.
  first.answer("/api/health", redirect_reply(301, "/v2/health?from=1"));
  first.answer("/v2/health?from=1", redirect_reply(307, second_url + "/api/health"));
  second.answer("/api/health", http_reply(200, GOOD));

  const std::optional<ServerInfo> found = health(first.host(), first.port());
  ASSERT_TRUE(found.has_value());
  // The result names the address that was probed, not the one that finally answered.
  EXPECT_EQ(found->host, "127.0.5.13");
  EXPECT_EQ(found->port, first.port());
  ASSERT_EQ(second.requests().size(), 1u);
  // The Host header, in contrast, must follow the redirect to the second server.
  EXPECT_EQ(second.requests()[0].header("Host"), "127.0.5.14:" + std::to_string(second.port()));
  EXPECT_EQ(second.requests()[0].header("User-Agent"),
            "KestovaClient/" + common::build_identity().version_tag);
}

TEST(Health, FollowsTenRedirectsButNotEleven) {
  for (const int redirects : {10, 11}) {
    SCOPED_TRACE(redirects);
    FakeHttpServer server;
    std::string target = "/api/health";
    for (int hop = 1; hop <= redirects; ++hop) {
      const std::string next = "/hop" + std::to_string(hop);
      // Odd hops use 308 and even ones 302, so both codes are followed within one chain.
      server.answer(target, redirect_reply(hop % 2 == 0 ? 302 : 308, next));
      target = next;
    }
    server.answer(target, http_reply(200, GOOD));
    EXPECT_EQ(health(server.host(), server.port()).has_value(), redirects == 10);
    // Eleven in both cases. Ten redirects take ten requests plus the one answered with 200; with
    // eleven redirects, the eleventh request brings one redirect too many and the probe stops
    // there.
    EXPECT_EQ(server.requests().size(), 11u);
  }
}

TEST(Health, RedirectsOffThePrivateNetworksOrInLoopsGiveAbsent) {
  // In order: a loop back to the same path, a public address, a host name, another scheme and an
  // IPv6 literal.
  for (const char* location :
       {"/api/health", "http://203.0.113.5/api/health", "http://reception-pc:8300/",
        "https://127.0.5.13/api/health", "http://[::1]:8300/"}) {
    SCOPED_TRACE(location);
    FakeHttpServer server;
    server.answer("/api/health", redirect_reply(303, location));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(health(server.host(), server.port(), 2s).has_value());
    // Trying to connect to an address that stays silent would use up the 2 s, so such targets have
    // to be refused without waiting for them.
    EXPECT_LT(elapsed_since(start), 1s);
  }
}

TEST(AsyncHealth, ManyProbesRunAtOnceOnOneContext) {
  FakeHttpServer server;
  FakeHttpServer silent("127.0.5.15");
  server.answer("/api/health", {{{50ms, http_reply(200, GOOD).pieces[0].bytes}}});
  silent.answer("/api/health", support::silent_reply());
  boost::asio::io_context io;
  int found = 0, absent = 0;
  for (int i = 0; i < 128; ++i) {
    // Every fourth probe goes to the silent host: of 128, 32 must end absent and 96 must find the
    // server.
    const bool good = i % 4 != 0;
    // The counters need no lock, because the handlers run inside io.run() on this one thread.
    async_health(io, good ? server.host() : silent.host(), good ? server.port() : silent.port(),
                 500ms, [&](std::optional<ServerInfo> server) { ++(server ? found : absent); });
  }
  // Handlers must not run before the context does; a caller may still be setting up its state when
  // async_health returns.
  EXPECT_EQ(found + absent, 0) << "a probe finished inside async_health";
  const auto start = std::chrono::steady_clock::now();
  // Returns once no work is left, so every handler has run by the time the counters are compared.
  io.run();
  EXPECT_EQ(found, 96);
  EXPECT_EQ(absent, 32);
  // One after another, the silent hosts alone would take 16 s.
  EXPECT_LT(elapsed_since(start), 5s);
}

TEST(ServerInfo, WritesTheFourKeysInOrderAndAppUrlJoinsTheParts) {
  // The second entry has no version or tag: its keys must still be written, with empty texts.
  const std::vector<ServerInfo> servers = {{"192.168.0.13", 8300, "1.4.0", "1.4.0+b2"},
                                           {"10.0.0.5", 80, "", ""}};
  EXPECT_EQ(common::json_line(to_json(servers)),
            R"([{"host": "192.168.0.13", "port": 8300, "version": "1.4.0", "tag": "1.4.0+b2"}, )"
            R"({"host": "10.0.0.5", "port": 80, "version": "", "tag": ""}])");
  // The host's letter case is kept as given.
  EXPECT_EQ(app_url("Reception-PC", 8300), "http://Reception-PC:8300/web/");
}

}  // namespace
}  // namespace kestova::net
