/*
 * Starts a real server on loopback for each fixture test, sends raw request bytes over sockets and
 * compares the answers' status, headers and body with what the server must give. The fixture's
 * callbacks take the helper's place: they count activity, record the addresses that arrive, and
 * can block on promises. A test can thus stop the server's own thread or a rescan at a known
 * point, act from another thread, then release it. Since callbacks run on the server's threads,
 * what they share with the test is atomic, locked or passed through a promise.
 */
#include "helper/http_server.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/files.h"
#include "tests/support/connection_crowd.h"
#include "tests/support/raw_http.h"
#include "tests/support/temp_dir.h"

namespace kestova::helper {
namespace {

using nlohmann::ordered_json;
using support::header_of;
using support::parse_answer;
using support::raw_exchange;
using support::RawAnswer;
using namespace std::chrono_literals;

// Holds both letter cases, '-' and '_', so that the near misses below (one letter in the other
// case, one character short or one too many) show an exact comparison.
constexpr const char* TOKEN = "AbCdEfGhIjKlMnOpQrStUv-_";
// Compared as one exact string, so a change to the server's policy, even in spacing or order, must
// be made here too.
constexpr const char* CSP =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'unsafe-inline'; img-src "
    "'self'; "
    "font-src 'self'; connect-src 'self'; frame-ancestors 'none'; base-uri 'none'";

// A server over a folder of stand-in screen files and a surface that records what reached it.
class HttpServerTest : public ::testing::Test {
 protected:
  // If start() fails its assertion, only start() returns early, but GoogleTest then skips the test
  // body, so no test runs with a null server.
  void SetUp() override {
    platform::create_directories(shared.path() / "fonts");
    platform::write_file(shared.path() / "connect.html", "<p>page</p>");
    platform::write_file(shared.path() / "icon-192.png", "PNG");
    for (const char* weight : {"Regular", "SemiBold", "ExtraBold"}) {
      platform::write_file(
          shared.path() / "fonts" / (std::string("Pretendard-") + weight + ".subset.woff2"),
          weight);
    }
    // Exists in the folder but is no file of the screen: its 404 shows that a fixed table decides
    // what is served, not the folder's content.
    platform::write_file(shared.path() / "secret.txt", "secret");
    start();
  }

  // Also called by a test that needs a second server. `setup` is read here, so a later change of
  // it reaches no server that already runs. The initializers follow the field order of Surface.
  void start() {
    StartedServer started = HttpServer::start({
        TOKEN,
        shared.path(),
        setup,
        [this] {
          ++touches;
          // Holds the server's own thread once, when a test asks for it.
          if (hold_loop.exchange(false)) {
            // `touch` runs on the thread that accepts, reads and writes, so between this signal
            // and the release no connection makes progress.
            loop_held.set_value();
            loop_release.get_future().wait();
          }
        },
        [] {
          // ordered_json keeps "version" before "name", where the sorting json type would swap
          // them; the tests compare the body as text. The Korean name makes the byte count differ
          // from the character count.
          return ordered_json{{"version", "x"}, {"name", "상태"}};
        },
        [this] {
          // Signals before it waits, so a test knows that the rescan is at work. Both promises
          // serve once, which allows one rescan per fixture.
          scan_entered.set_value();
          scan_release.get_future().wait();
          return ordered_json{{"found", ordered_json::array()}};
        },
        [this](const std::string& addr) {
          // Stands for a helper that fails in the middle of a request; the exception leaves the
          // callback on the request's thread.
          if (addr == "throw") throw std::runtime_error("disk full");
          // Probes run on request threads, several at once, and the test's thread reads the list
          // too.
          const std::lock_guard hold(lock);
          addrs.push_back(addr);
          return ordered_json{{"ok", false}, {"msg", addr}};
        },
    });
    ASSERT_TRUE(started.server) << started.error;
    server = std::move(started.server);
  }

  // Built anew on each call because the system picks the port, and a restarted server may have
  // another.
  std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

  // Gives no value when the exchange fails, as with a closed port, and an empty string when the
  // server closes without answering. `half_close` ends the sending side after the request, so the
  // server sees the end of the stream instead of waiting for more.
  std::optional<std::string> send(const std::string& request, bool half_close = false) {
    return raw_exchange("127.0.0.1", server->port(), request, half_close, 5000ms);
  }

  // `host_line` brings its own line ends and may be empty or hold several headers; the blank line
  // added after it ends the head. The check is an EXPECT because an ASSERT can't be used in a
  // function that returns a value.
  RawAnswer get(const std::string& target, const std::string& host_line) {
    const auto bytes = send("GET " + target + " HTTP/1.1\r\n" + host_line + "\r\n");
    EXPECT_TRUE(bytes) << target;
    return parse_answer(bytes.value_or(""));
  }
  RawAnswer get(const std::string& target) { return get(target, "Host: " + host() + "\r\n"); }

  // Posts to api/connect and gives the address that reached the helper, or "-" when none did.
  std::string posted_addr(const std::string& extra_headers, const std::string& body,
                          bool half_close = false) {
    {
      // The lock is released before the request goes out. Held across send(), it would block the
      // connect callback while send() waits for that callback's answer.
      const std::lock_guard hold(lock);
      addrs.clear();
    }
    const auto bytes =
        send("POST /" + std::string(TOKEN) + "/api/connect HTTP/1.1\r\nHost: " + host() + "\r\n" +
                 extra_headers + "\r\n" + body,
             half_close);
    EXPECT_TRUE(bytes);
    const RawAnswer answer = parse_answer(bytes.value_or(""));
    const std::lock_guard hold(lock);
    // "-" means refused or not called exactly once. It must differ from "", which is a valid
    // result: the helper was called with an empty address.
    if (answer.status_line != "HTTP/1.0 200 OK" || addrs.size() != 1) return "-";
    return addrs.front();
  }

  support::TempDir shared;
  bool setup = false;
  // Raised on the server's thread and read or reset on the test's thread, hence atomic.
  std::atomic<int> touches{0};
  std::atomic<bool> hold_loop{false};
  std::promise<void> loop_held, loop_release;
  std::promise<void> scan_entered, scan_release;
  std::mutex lock;
  std::vector<std::string> addrs;
  // Declared last and so destroyed first: its shutdown runs while the promises, the lock and the
  // folder still exist.
  std::unique_ptr<HttpServer> server;
};

// An empty route gives "/<token>/", the address of the page itself.
std::string page(const char* route) {
  return "/" + std::string(TOKEN) + "/" + route;
}

TEST_F(HttpServerTest, ServesTheTableFilesOnlyUnderTheTokenPrefix) {
  // The query is cut at the first '?', then the rest is matched as plain text: nothing is decoded
  // or normalised. So "connect.html?x=1/../../secret.txt" is the page, while "%41" for 'A', "./"
  // and "fonts/../" match nothing. In "<token>?/connect.html" the cut leaves no slash after the
  // token, which is a 404. A wrong token, an unknown file and a GET on a POST route all get the
  // same answer.
  const struct {
    std::string target;
    const char* status;
    const char* body;
    const char* type;
  } cases[] = {
      {page(""), "200 OK", "<p>page</p>", "text/html; charset=utf-8"},
      {page("connect.html"), "200 OK", "<p>page</p>", "text/html; charset=utf-8"},
      {page("connect.html?x=1/../../secret.txt"), "200 OK", "<p>page</p>",
       "text/html; charset=utf-8"},
      {page("?x=1"), "200 OK", "<p>page</p>", "text/html; charset=utf-8"},
      {page("icon-192.png"), "200 OK", "PNG", "image/png"},
      {page("fonts/Pretendard-Regular.subset.woff2"), "200 OK", "Regular", "font/woff2"},
      {page("fonts/Pretendard-SemiBold.subset.woff2"), "200 OK", "SemiBold", "font/woff2"},
      {page("fonts/Pretendard-ExtraBold.subset.woff2"), "200 OK", "ExtraBold", "font/woff2"},
      {page("api/state"), "200 OK", R"({"version": "x", "name": "상태"})",
       "application/json; charset=utf-8"},
      {page("api/state?now"), "200 OK", R"({"version": "x", "name": "상태"})",
       "application/json; charset=utf-8"},
      {"/" + std::string(TOKEN), "404 Not Found", "not found", "text/plain"},
      {"/" + std::string(TOKEN) + "?/connect.html", "404 Not Found", "not found", "text/plain"},
      {"/", "404 Not Found", "not found", "text/plain"},
      {"/connect.html", "404 Not Found", "not found", "text/plain"},
      {"//" + std::string(TOKEN) + "/", "404 Not Found", "not found", "text/plain"},
      {"/abCdEfGhIjKlMnOpQrStUv-_/", "404 Not Found", "not found", "text/plain"},
      {"/AbCdEfGhIjKlMnOpQrStUv-/", "404 Not Found", "not found", "text/plain"},
      {"/AbCdEfGhIjKlMnOpQrStUv-_x/", "404 Not Found", "not found", "text/plain"},
      {"/%41bCdEfGhIjKlMnOpQrStUv-_/", "404 Not Found", "not found", "text/plain"},
      {"http://" + host() + page(""), "404 Not Found", "not found", "text/plain"},
      {page("fonts/../connect.html"), "404 Not Found", "not found", "text/plain"},
      {page("./connect.html"), "404 Not Found", "not found", "text/plain"},
      {page("connect%2Ehtml"), "404 Not Found", "not found", "text/plain"},
      {page("Connect.html"), "404 Not Found", "not found", "text/plain"},
      {page("secret.txt"), "404 Not Found", "not found", "text/plain"},
      {page("fonts/"), "404 Not Found", "not found", "text/plain"},
      {page("fonts"), "404 Not Found", "not found", "text/plain"},
      {page("api/scan"), "404 Not Found", "not found", "text/plain"},
      {page("api/connect"), "404 Not Found", "not found", "text/plain"},
  };
  for (const auto& c : cases) {
    const RawAnswer answer = get(c.target);
    EXPECT_EQ(answer.status_line, std::string("HTTP/1.0 ") + c.status) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
    EXPECT_EQ(header_of(answer, "Content-Type"), c.type) << c.target;
  }
}

TEST_F(HttpServerTest, HostMustBeLoopbackWithTheServersPort) {
  const std::string port = std::to_string(server->port());
  // The header's name ignores case and the space after the colon is optional, but the value must
  // match exactly: a leading zero in the port or a dot at the end is refused. With two Host
  // headers the first one decides, whichever way round they are.
  const struct {
    std::string host_lines;
    bool served;
  } cases[] = {
      {"Host: 127.0.0.1:" + port + "\r\n", true},
      {"hOsT: 127.0.0.1:" + port + "\r\n", true},
      {"Host:127.0.0.1:" + port + "\r\n", true},
      {"Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n", true},
      {"Host: evil.example\r\nHost: 127.0.0.1:" + port + "\r\n", false},
      {"", false},
      {"Host: \r\n", false},
      {"Host: localhost:" + port + "\r\n", false},
      {"Host: 127.0.0.1\r\n", false},
      {"Host: 127.0.0.1:" + std::to_string(server->port() + 1) + "\r\n", false},
      {"Host: 127.0.0.2:" + port + "\r\n", false},
      {"Host: 127.0.0.1:0" + port + "\r\n", false},
      {"Host: 127.0.0.1:" + port + ".\r\n", false},
      {"Host: [::1]:" + port + "\r\n", false},
      {"X-Host: 127.0.0.1:" + port + "\r\n", false},
  };
  for (const auto& c : cases) {
    const RawAnswer answer = get(page("api/state"), c.host_lines);
    EXPECT_EQ(answer.status_line, c.served ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found")
        << c.host_lines;
  }
}

TEST_F(HttpServerTest, AnswersCarryServerAndDateThenTheFiveHeadersInOrder) {
  // A JSON answer, a file and a 404, which must all carry the same headers.
  for (const std::string& target : {page("api/state"), page(""), page("nothing")}) {
    const RawAnswer answer = get(target);
    std::vector<std::string> names;
    for (const auto& header : answer.headers) names.push_back(header.first);
    EXPECT_EQ(names, (std::vector<std::string>{"Server", "Date", "Content-Type", "Content-Length",
                                               "Cache-Control", "X-Content-Type-Options",
                                               "Content-Security-Policy"}))
        << target;
    // Counts bytes, not characters: the state's body has 30 characters but 34 bytes, as each
    // Korean syllable takes three in UTF-8.
    EXPECT_EQ(header_of(answer, "Content-Length"), std::to_string(answer.body.size()));
    EXPECT_EQ(header_of(answer, "Cache-Control"), "no-store");
    EXPECT_EQ(header_of(answer, "X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(header_of(answer, "Content-Security-Policy"), CSP);
    // Checks the form of the date, with English names and GMT, not whether the time is right.
    EXPECT_TRUE(std::regex_match(
        header_of(answer, "Date"),
        std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                   "[0-9]{2}:[0-9]{2}:[0-9]{2} GMT")))
        << header_of(answer, "Date");
  }
}

TEST_F(HttpServerTest, PostNeedsTheJsonMediaTypeAndLeavesOtherBodiesUnread) {
  const std::string body = R"({"addr": "10.0.0.1"})";
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // The type is compared up to the ';' with the blanks around it dropped, and in exact case,
  // unlike the header's name. "application/json-seq" shows that a matching beginning isn't enough.
  const struct {
    const char* type_line;
    bool served;
  } cases[] = {
      {"Content-Type: application/json\r\n", true},
      {"Content-Type: application/json; charset=utf-8\r\n", true},
      {"content-type:  application/json ;charset=utf-8\r\n", true},
      {"Content-Type: text/plain\r\n", false},
      {"Content-Type: Application/JSON\r\n", false},
      {"Content-Type: application/json-seq\r\n", false},
      {"Content-Type: application/x-www-form-urlencoded\r\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posted_addr(c.type_line + length, body), c.served ? "10.0.0.1" : "-") << c.type_line;
  }
  // A refused POST answers at once, without waiting for a body that never comes.
  const auto start = std::chrono::steady_clock::now();
  // Announces 100 bytes and sends none. The bound of 3 s below is shorter than send()'s 5 s, so a
  // server that waited for the body would fail here.
  const auto bytes = send("POST " + page("api/connect") + " HTTP/1.1\r\nHost: " + host() +
                          "\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n");
  EXPECT_EQ(parse_answer(bytes.value_or("")).status_line, "HTTP/1.0 404 Not Found");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(HttpServerTest, BodyRulesGiveTheAddressOrEmptyText) {
  const std::string json = "Content-Type: application/json\r\n";
  const auto sized = [&](const std::string& body) {
    return json + "Content-Length: " + std::to_string(body.size()) + "\r\n";
  };
  // No length, a zero length and an empty length value all mean no body. The request still reaches
  // the helper, with an empty address.
  EXPECT_EQ(posted_addr(json, ""), "");
  EXPECT_EQ(posted_addr(json + "Content-Length: 0\r\n", ""), "");
  EXPECT_EQ(posted_addr(json + "Content-Length:\r\n", ""), "");
  EXPECT_EQ(posted_addr(sized(R"({"addr": "192.168.0.13"})"), R"({"addr": "192.168.0.13"})"),
            "192.168.0.13");
  // A number is passed on as its text. JSON that is no object, and text that is no JSON, give an
  // empty address rather than a refusal.
  EXPECT_EQ(posted_addr(sized(R"({"addr": 8300})"), R"({"addr": 8300})"), "8300");
  EXPECT_EQ(posted_addr(sized(R"(["192.168.0.13"])"), R"(["192.168.0.13"])"), "");
  EXPECT_EQ(posted_addr(sized(R"("192.168.0.13")"), R"("192.168.0.13")"), "");
  EXPECT_EQ(posted_addr(sized("addr=1"), "addr=1"), "");
  // The body holds a usable address and the stream ends after it, so a server that ignored the bad
  // length and read to the end would deliver 1.1.1.1.
  EXPECT_EQ(posted_addr(json + "Content-Length: abc\r\n", R"({"addr": "1.1.1.1"})", true), "");
  EXPECT_EQ(posted_addr(json + "Content-Length: -5\r\n", R"({"addr": "1.1.1.1"})", true), "");
  // Fewer bytes than announced, then the end of the stream: the read failed.
  EXPECT_EQ(posted_addr(json + "Content-Length: 60\r\n", R"({"addr": "10.0.0.2"})", true), "");
  // More digits than a 64-bit integer can hold: the length must neither wrap round to a usable
  // value nor bring the request down.
  EXPECT_EQ(posted_addr(json + "Content-Length: 99999999999999999999999\r\n",
                        R"({"addr": "10.0.0.2"})", true),
            "");
  // Only the first 4096 bytes count: JSON that ends there is read, a longer object is cut and
  // fails.
  std::string fits = R"({"addr": "10.0.0.3"})";
  // Spaces after the object are valid JSON, so the first 4096 bytes parse on their own. The tail
  // added next would break the parse if it were read.
  fits.resize(4096, ' ');
  fits += "trailing bytes that are never read";
  EXPECT_EQ(posted_addr(sized(fits), fits), "10.0.0.3");
  // 5031 bytes in all, so byte 4096 falls inside the "pad" string. The address before it is
  // complete, yet it must not be used, because the object as a whole doesn't parse.
  const std::string cut = R"({"addr": "10.0.0.4", "pad": ")" + std::string(5000, 'x') + "\"}";
  EXPECT_EQ(posted_addr(sized(cut), cut), "");
}

TEST_F(HttpServerTest, PostRoutes) {
  const auto post = [&](const char* route) {
    const auto bytes = send("POST " + page(route) + " HTTP/1.1\r\nHost: " + host() +
                            "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    return parse_answer(bytes.value_or(""));
  };
  // Released in advance, so the rescan below finds its future ready and doesn't block.
  scan_release.set_value();
  const RawAnswer scanned = post("api/scan");
  EXPECT_EQ(scanned.status_line, "HTTP/1.0 200 OK");
  EXPECT_EQ(scanned.body, R"({"found": []})");
  EXPECT_EQ(header_of(scanned, "Content-Type"), "application/json; charset=utf-8");
  // The state and the files answer GET only; a POST to them gets the 404 of an unknown route.
  EXPECT_EQ(post("api/state").status_line, "HTTP/1.0 404 Not Found");
  EXPECT_EQ(post("").status_line, "HTTP/1.0 404 Not Found");
  EXPECT_EQ(post("connect.html").status_line, "HTTP/1.0 404 Not Found");
  // The query is cut for a POST too. The body "{}" has no "addr", so the callback receives and
  // echoes an empty one.
  const RawAnswer connected = post("api/connect?x=1");
  EXPECT_EQ(connected.body, R"({"ok": false, "msg": ""})");
}

TEST_F(HttpServerTest, OtherMethodsAndBrokenRequestsGetTheLayersAnswerAndAreNoActivity) {
  const struct {
    std::string request;
    const char* status;
  } cases[] = {
      {"HEAD " + page("") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
       "HTTP/1.0 501 Not Implemented"},
      {"OPTIONS " + page("api/state") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
       "HTTP/1.0 501 Not Implemented"},
      {"PUT " + page("api/connect") + " HTTP/1.1\r\nHost: " + host() +
           "\r\nContent-Length: 2\r\n\r\n{}",
       "HTTP/1.0 501 Not Implemented"},
      {"get " + page("") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
       "HTTP/1.0 501 Not Implemented"},
      {"GET " + page("") + "\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET " + page("") + " HTTP/2.0\r\nHost: " + host() + "\r\n\r\n",
       "HTTP/1.0 505 HTTP Version Not Supported"},
      {"GET " + page("") + " HTTP/1.1\r\nHost " + host() + "\r\n\r\n", "HTTP/1.0 400 Bad Request"},
      {"GET " + page("") + " HTTP/1.1\r\nX: " + std::string(20000, 'x') + "\r\n\r\n",
       "HTTP/1.0 431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) {
    const auto bytes = send(c.request);
    ASSERT_TRUE(bytes) << c.request.substr(0, 60);
    const RawAnswer answer = parse_answer(*bytes);
    EXPECT_EQ(answer.status_line, c.status) << c.request.substr(0, 60);
    EXPECT_EQ(header_of(answer, "Connection"), "close");
    // header_of gives an empty string for an absent header: these answers carry none of the five
    // that ordinary ones do.
    for (const char* name : {"Content-Type", "Content-Length", "Cache-Control",
                             "X-Content-Type-Options", "Content-Security-Policy"}) {
      EXPECT_EQ(header_of(answer, name), "") << name;
    }
    // An answer to HEAD must have no body, even when it is an error; the other rows get one.
    EXPECT_EQ(answer.body.empty(), c.request.starts_with("HEAD")) << c.request.substr(0, 60);
  }
  EXPECT_EQ(touches, 0);
}

// Every request keeps the helper alive, a refused one too, but the screen's own looks.
TEST_F(HttpServerTest, EveryRequestButTheScreensOwnLooksCountsAsActivity) {
  const std::string look = "Kestova-Look: 1\r\n";
  // Activity is counted before the request is judged, so a wrong token, a wrong Host and a missing
  // media type still count as 1. The look header alone decides for 0, on refused requests as well.
  const struct {
    std::string request;
    int touches;
  } cases[] = {
      {"GET " + page("api/state") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 1},
      {"GET " + page("nothing") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 1},
      {"POST " + page("api/connect") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 1},
      {"GET " + page("api/state") + " HTTP/1.1\r\nHost: " + host() + "\r\n" + look + "\r\n", 0},
      {"POST " + page("api/connect") + " HTTP/1.1\r\nHost: " + host() + "\r\n" + look +
           "Content-Type: application/json\r\n\r\n",
       0},
      {"GET " + page("api/state") + " HTTP/1.1\r\nHost: localhost\r\n\r\n", 1},
      {"GET /wrong-token/ HTTP/1.1\r\nHost: " + host() + "\r\n\r\n", 1},
      {"POST /x HTTP/1.1\r\n\r\n", 1},
      {"GET /wrong-token/ HTTP/1.1\r\nHost: " + host() + "\r\n" + look + "\r\n", 0},
  };
  for (const auto& c : cases) {
    // Each row starts from zero. A touch comes when its request begins, so the count is settled
    // once the answer is back.
    touches = 0;
    ASSERT_TRUE(send(c.request)) << c.request;
    EXPECT_EQ(touches, c.touches) << c.request;
  }
}

TEST_F(HttpServerTest, TheStateTellsASetupScreenSoInOneMoreHeader) {
  EXPECT_EQ(header_of(get(page("api/state")), "Kestova-Setup"), "");
  // The first server is shut down before the second starts, because the setup mark is fixed when a
  // server starts.
  server.reset();
  setup = true;
  start();
  const RawAnswer answer = get(page("api/state"));
  // The mark must come after the usual headers, whose order stays as it was. The page's own answer
  // below doesn't carry it.
  EXPECT_EQ(answer.headers.back(), (std::pair<std::string, std::string>{"Kestova-Setup", "1"}));
  EXPECT_EQ(header_of(get(page("")), "Kestova-Setup"), "");
}

TEST_F(HttpServerTest, AFailureInsideARequestClosesOnlyThatConnection) {
  const auto bytes =
      send("POST " + page("api/connect") + " HTTP/1.1\r\nHost: " + host() +
           "\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"addr\":\"throw\"}");
  ASSERT_TRUE(bytes);
  // Empty but present: the connection was accepted and then closed without a single byte, not even
  // a status line.
  EXPECT_EQ(*bytes, "");
  EXPECT_EQ(get(page("api/state")).status_line, "HTTP/1.0 200 OK");
}

TEST_F(HttpServerTest, ARunningRequestHoldsUpNothingElseAndOutlivesTheShutdown) {
  // send() returns only with the answer, which the test itself holds back, so it needs a thread of
  // its own.
  auto scan = std::async(std::launch::async, [&] {
    return send("POST " + page("api/scan") + " HTTP/1.1\r\nHost: " + host() +
                "\r\nContent-Type: application/json\r\n\r\n");
  });
  // From here the rescan is known to be blocked inside its callback, so the next answer and the
  // shutdown both happen while it is at work.
  ASSERT_EQ(scan_entered.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(get(page("api/state")).status_line, "HTTP/1.0 200 OK");
  const int port = server->port();
  const auto start = std::chrono::steady_clock::now();
  server->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // No value means that no connection could be made: the port is closed although the rescan still
  // runs.
  EXPECT_FALSE(raw_exchange("127.0.0.1", port, "GET / HTTP/1.0\r\n\r\n", false, 2000ms));
  // Released only after the shutdown has returned, so the answer below was written by a server
  // that no longer accepts.
  scan_release.set_value();
  EXPECT_EQ(parse_answer(scan.get().value_or("")).body, R"({"found": []})");
}

TEST_F(HttpServerTest, NoRequestBeginsAfterTheShutdown) {
  const std::string head = "POST " + page("api/connect") + " HTTP/1.1\r\nHost: " + host() +
                           "\r\nContent-Type: application/json\r\nContent-Length: 20\r\n";
  // One whose body is still to come, and one whose head completes while the server's thread is
  // held after the shutdown was asked for, so that its read is done before the close is.
  support::ConnectionCrowd body_to_come(1), head_to_come(1);
  // Completes the head and sends 9 of the 20 body bytes; the other 11 follow after the shutdown.
  ASSERT_EQ(body_to_come.connect(server->port(), head + "\r\n{\"addr\": "), 1);
  // Waits up to 5 s (250 times 20 ms) for the touch, which shows that the head was read and the
  // server now waits for the body.
  for (int wait = 0; wait < 250 && touches == 0; ++wait) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(touches, 1);
  ASSERT_EQ(head_to_come.connect(server->port(), head), 1);
  // Set only after the first touch was counted, so that the state request below is the one that
  // holds the thread.
  hold_loop = true;
  auto state = std::async(std::launch::async, [&] {
    return send("GET " + page("api/state") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  });
  ASSERT_EQ(loop_held.get_future().wait_for(5s), std::future_status::ready);
  // Runs on another thread because shutdown() returns only once the port is closed, which the held
  // thread can't do yet.
  auto shut = std::async(std::launch::async, [&] { server->shutdown(); });
  // Gives the shutdown time to be asked for before the missing bytes are sent; in the other order
  // the request might rightly begin.
  std::this_thread::sleep_for(100ms);
  // Sends the blank line and the whole body. No answer can come while the thread is held, so the 0
  // is certain and the bytes lie ready when it is released.
  EXPECT_EQ(head_to_come.exchange("\r\n{\"addr\": \"10.0.0.9\"}", "HTTP", 100ms), 0);
  loop_release.set_value();
  ASSERT_EQ(shut.wait_for(5s), std::future_status::ready);
  // This request had begun before the shutdown, so it is still answered.
  EXPECT_EQ(parse_answer(state.get().value_or("")).status_line, "HTTP/1.0 200 OK");
  EXPECT_EQ(body_to_come.exchange("\"10.0.0.8\"}", "HTTP", 500ms), 0);
  EXPECT_EQ(head_to_come.exchange("", "HTTP", 500ms), 0);
  const std::lock_guard hold(lock);
  // The message is evaluated only when the check fails, and then the list has a first element.
  EXPECT_TRUE(addrs.empty()) << addrs.front();
}

TEST_F(HttpServerTest, ClientsThatConnectAtOnceAndThenSendAreAllAnswered) {
  support::ConnectionCrowd crowd(200);
  // All 200 are connected before any of them sends, so the server must hold them side by side
  // instead of finishing one before it takes the next.
  ASSERT_EQ(crowd.connect(server->port()), 200);
  EXPECT_EQ(crowd.exchange("GET " + page("api/state") + " HTTP/1.1\r\nHost: " + host() + "\r\n\r\n",
                           "HTTP/1.0 200 OK", 30s),
            200);
}

TEST_F(HttpServerTest, SilentConnectionsHoldUpNoRequestAndAreKept) {
  // Below the number of connections at which the server starts closing old ones, so none of these
  // may be closed to make room.
  support::ConnectionCrowd silent(300);
  ASSERT_EQ(silent.connect(server->port()), 300);
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(page("api/state")).status_line, "HTTP/1.0 200 OK");
    EXPECT_EQ(get(page("")).body, "<p>page</p>");
    EXPECT_EQ(posted_addr("Content-Type: application/json\r\nContent-Length: 17\r\n",
                          R"({"addr": "x.y.z"})"),
              "x.y.z");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "round " << round;
  }
  // Watches for 200 ms; a connection closed in any of the three rounds would show here as well.
  const std::vector<bool> closed = silent.closed_by_server(200ms);
  EXPECT_EQ(std::count(closed.begin(), closed.end(), true), 0);
}

TEST_F(HttpServerTest, NoOtherSocketCanBindTheServersPort) {
  // Windows would let a socket that asks for address reuse bind over a listener that did not claim
  // it.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor other(io);
  other.open(boost::asio::ip::tcp::v4());
  // Must be set after open and before bind to have an effect. It makes the attempt as strong as an
  // ordinary program can.
  other.set_option(boost::asio::socket_base::reuse_address(true));
  boost::system::error_code ec;
  // The overload with an error code reports the refusal, where the other one would throw and end
  // the test.
  other.bind(
      {boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(server->port())},
      ec);
  EXPECT_TRUE(ec);
}

}  // namespace
}  // namespace kestova::helper
