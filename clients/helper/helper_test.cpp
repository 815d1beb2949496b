#include "helper/helper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "common/build_identity.h"
#include "common/json_text.h"
#include "common/utf8.h"
#include "net/address.h"
#include "platform/files.h"
#include "state/saved_server.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_messages.h"
#include "tests/support/raw_http.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestova::helper {
namespace {

using nlohmann::ordered_json;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Repeats the text in helper.cpp, where the constants are out of reach in an unnamed namespace. A
// new wording has to be made in both places.
constexpr const char* NOT_PRIVATE =
    "병원 안 주소(192.168.… · 10.… · 172.16~31.…)만 연결해요 — 케스토바는 같은 공유기 안에서만 "
    "써요";
constexpr const char* NO_ANSWER_TAIL =
    " 에서 케스토바 서버가 답하지 않아요 — 접수 PC 가 켜져 있는지, 주소가 맞는지 확인해 주세요";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A Kestova stand-in on 127.0.8.2 and a client home of the test's own; rescans see 127.0.8.1-2
// only.
class HelperTest : public ::testing::Test {
 protected:
  // home_env reads the path of `home`, so `home` has to be declared before it; members are built
  // in the order of their declaration, not of this list.
  HelperTest() : kestova("127.0.8.2"), home_env("KESTOVA_CLIENT_HOME", home.path().string()) {
    kestova.answer("/api/health", support::health_reply("1.4.0", "1.4.0+b2"));
    platform::write_file(shared.path() / "connect.html", "<p>page</p>");
  }

  Helper make(int port, std::vector<net::ServerInfo> found = {}, std::string saved = "") {
    return Helper(port, std::move(found), std::move(saved), "", Purpose::start, false,
                  net::NetworkList{{"127.0.8.1", 30}}, shared.path());
  }

  std::vector<std::string> log_messages() const { return support::log_messages(home.path()); }

  // The helper's port and token, from its page URL.
  struct Address {
    int port;
    std::string prefix;
  };
  // Also checks the form of the URL: a port, a token of 24 URL-safe characters and the page name.
  // On a mismatch it fails the test and returns port 0 with an empty prefix, so the caller goes on
  // without reading missing groups.
  static Address address_of(const std::string& url) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(
        url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/([A-Za-z0-9_-]{24})/connect\.html)")))
        << url;
    return {m.empty() ? 0 : std::stoi(m[1]), m.empty() ? "" : "/" + m[2].str() + "/"};
  }

  // Sends one request with the right Host header and a length that fits the body. Callers tell two
  // failures apart: an absent value once the server has shut down, and an empty text when the
  // connection ended without an answer.
  static std::optional<std::string> request(const Address& at, const std::string& method,
                                            const std::string& route,
                                            const std::string& body = "") {
    return support::raw_exchange("127.0.0.1", at.port,
                                 method + " " + at.prefix + route +
                                     " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(at.port) +
                                     "\r\nContent-Type: application/json\r\n" + "Content-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body);
  }

  support::FakeHttpServer kestova;
  // Destroyed after home_env, which stands below, so the variable's guard goes before the folder
  // it names.
  support::TempDir home, shared;
  support::ScopedEnv home_env;
};

// Compares whole JSON texts, so the order of the members is checked along with their values.
TEST_F(HelperTest, StateShowsTheGivenServersUntilARescanReplacesThem) {
  Helper helper = make(kestova.port(), {{"10.0.0.9", 8300, "0.9", "t"}}, "192.168.0.13:8300");
  const std::string version = common::build_identity().version_tag;
  const std::string port = std::to_string(kestova.port());
  EXPECT_EQ(common::json_line(helper.state()),
            R"({"version": ")" + version + R"(", "port": )" + port +
                R"(, "saved": "192.168.0.13:8300", )" +
                R"("found": [{"host": "10.0.0.9", "port": 8300, "version": "0.9", "tag": "t"}], )" +
                R"("reason": "", "platform": "windows"})");
  const std::string found =
      R"([{"host": "127.0.8.2", "port": )" + port + R"(, "version": "1.4.0", "tag": "1.4.0+b2"}])";
  EXPECT_EQ(common::json_line(helper.do_scan()), R"({"found": )" + found + "}");
  EXPECT_EQ(common::json_line(helper.state()["found"]), found);
  EXPECT_EQ(helper.state()["saved"], "192.168.0.13:8300");
}

TEST_F(HelperTest, RefusedConnectsAnswerTheMessageAndChangeNothing) {
  // Answers the health request, but as another product, which has to count the same as no answer.
  support::FakeHttpServer stranger("127.0.8.3");
  stranger.answer("/api/health", support::http_reply(200, R"({"product": "other"})"));
  Helper helper = make(kestova.port());
  const std::string port = std::to_string(kestova.port());
  // The rows fail at successive steps: the first three in parsing, the next two at admission,
  // before any probe, and the last three at the probe. The typed URL loses its scheme, path and
  // query, and the message names the host with the helper's default port.
  const struct {
    std::string addr;
    std::string msg;
  } cases[] = {
      {"", net::ADDRESS_EMPTY},
      {"  ", net::ADDRESS_EMPTY},
      {"192.168.0.13:0", net::ADDRESS_PORT},
      {"203.0.113.5", NOT_PRIVATE},
      {"100.64.0.1:" + port, NOT_PRIVATE},
      {"127.0.8.4:" + port, "127.0.8.4:" + port + NO_ANSWER_TAIL},
      {"http://127.0.8.4/web/?x=1", "127.0.8.4:" + port + NO_ANSWER_TAIL},
      {"127.0.8.3:" + std::to_string(stranger.port()),
       "127.0.8.3:" + std::to_string(stranger.port()) + NO_ANSWER_TAIL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helper.do_connect(c.addr), (ordered_json{{"ok", false}, {"msg", c.msg}})) << c.addr;
  }
  // No result, no file and no log line: a refusal returns before the save.
  EXPECT_EQ(helper.result(), ordered_json::object());
  EXPECT_FALSE(platform::exists_not_folder(home.path() / "client.json"));
  EXPECT_THAT(log_messages(), IsEmpty());
}

TEST_F(HelperTest, AConnectSavesTheServerAndEndsTheWaitFourSecondsLater) {
  Helper helper = make(kestova.port());
  const std::string server = "127.0.8.2:" + std::to_string(kestova.port());
  // Taken before the connect, so the measured time includes the probe and can't come out shorter
  // than the delay.
  const auto start = Clock::now();
  EXPECT_EQ(helper.do_connect("127.0.8.2"),
            (ordered_json{{"ok", true}, {"url", "http://" + server + "/web/"}}));
  EXPECT_EQ(helper.result(), (ordered_json{{"ok", true},
                                           {"server", server},
                                           {"url", "http://" + server + "/web/"},
                                           {"version", "1.4.0"}}));
  EXPECT_EQ(state::load_saved(home.path()), server);
  EXPECT_THAT(log_messages(), Contains("연결 화면에서 저장 " + server + " (서버 판 1.4.0)"));
  // The probe names the host and port it was sent to.
  EXPECT_EQ(kestova.requests().at(0).header("Host"), server);
  // With an idle limit of 600 seconds only the close timer can end this wait within the bounds
  // below.
  helper.wait(600);
  EXPECT_GE(seconds_since(start), 3.9);
  EXPECT_LT(seconds_since(start), 5.0);
  // The end by timer must not leave the line of a screen left alone.
  EXPECT_THAT(log_messages(), Not(Contains(HasSubstr("손대지 않아"))));
}

TEST_F(HelperTest, ATypedPortWinsOverTheHelpersPort) {
  Helper helper = make(9);
  const std::string server = "127.0.8.2:" + std::to_string(kestova.port());
  EXPECT_EQ(helper.do_connect(server)["ok"], true);
  EXPECT_EQ(helper.result()["server"], server);
  EXPECT_EQ(helper.do_connect("127.0.8.2")["msg"], std::string("127.0.8.2:9") + NO_ANSWER_TAIL);
  EXPECT_EQ(helper.result()["server"], server);
}

TEST_F(HelperTest, TwoConnectsInARowKeepTheSecondAndEndWithTheFirstTimer) {
  support::FakeHttpServer other("127.0.8.3", kestova.port());
  other.answer("/api/health", support::health_reply("2.0"));
  Helper helper = make(kestova.port());
  const auto at = address_of(helper.serve().url);
  const auto start = Clock::now();
  EXPECT_NE(request(at, "POST", "api/connect", R"({"addr": "127.0.8.2"})")
                .value_or("")
                .find(R"("ok": true)"),
            std::string::npos);
  // Sets the two timers a second apart: they fire about 4 and 5 seconds after the start.
  std::this_thread::sleep_for(1s);
  EXPECT_NE(request(at, "POST", "api/connect", R"({"addr": "127.0.8.3"})")
                .value_or("")
                .find(R"("ok": true)"),
            std::string::npos);
  helper.wait(600);
  // Below the second timer's 5 seconds, so the first one must have ended the wait.
  EXPECT_LT(seconds_since(start), 4.8);
  const std::string second = "127.0.8.3:" + std::to_string(kestova.port());
  EXPECT_EQ(helper.result()["server"], second);
  EXPECT_EQ(helper.result()["version"], "2.0");
  EXPECT_EQ(state::load_saved(home.path()), second);
  // The wait shut the server down.
  EXPECT_FALSE(request(at, "GET", "api/state"));
}

TEST_F(HelperTest, LeftAloneTheWaitEndsAfterTheIdleLimitWithItsLogLine) {
  Helper helper = make(kestova.port());
  const auto at = address_of(helper.serve().url);
  const auto start = Clock::now();
  // The limit is passed after half a second but noticed only when the first 2-second period is
  // over, hence an upper bound of 2.6.
  helper.wait(0.5);
  EXPECT_GE(seconds_since(start), 0.5);
  EXPECT_LT(seconds_since(start), 2.6);
  // Half a second rounds down to 0 minutes.
  EXPECT_THAT(log_messages(), Contains("연결 화면을 0분 동안 손대지 않아 닫음"));
  EXPECT_EQ(helper.result(), ordered_json::object());
  EXPECT_FALSE(request(at, "GET", "api/state"));
}

// A screen left alone ends at the idle limit: its automatic looks and other methods never keep
// the helper awake; any GET or POST does, a refused one too.
TEST_F(HelperTest, AllButTheScreensLooksAndOtherMethodsKeepTheHelperAwake) {
  // Requests are built as raw text because the cases differ in method and headers. The lambdas
  // capture nothing, so they convert to the plain function pointer.
  const struct {
    const char* what;
    std::string (*request)(const Address& at);
    bool keeps_awake;
  } cases[] = {
      {"the screen's GET",
       [](const Address& at) {
         return "GET " + at.prefix +
                "api/state HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(at.port) + "\r\n\r\n";
       },
       true},
      {"its automatic look",
       [](const Address& at) {
         // The Kestova-Look header is what sets this request apart from a rescan the user asked
         // for.
         return "POST " + at.prefix +
                "api/scan HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(at.port) +
                "\r\nKestova-Look: 1\r\nContent-Type: application/json\r\n\r\n";
       },
       false},
      {"a GET without the Host header",
       [](const Address& at) { return "GET " + at.prefix + " HTTP/1.0\r\n\r\n"; }, true},
      {"a HEAD", [](const Address& at) { return "HEAD " + at.prefix + " HTTP/1.0\r\n\r\n"; },
       false},
  };
  for (const auto& c : cases) {
    Helper helper = make(kestova.port());
    const Address at = address_of(helper.serve().url);
    const auto start = Clock::now();
    // Lets the poker stop early once wait has returned; it is atomic because two threads use it.
    std::atomic<bool> ended{false};
    std::thread poker([&] {
      // 12 requests over 3 seconds.
      for (int i = 0; i < 12 && !ended; ++i) {
        support::raw_exchange("127.0.0.1", at.port, c.request(at));
        std::this_thread::sleep_for(250ms);
      }
    });
    // Requests that count arrive every quarter second until about 2.75 seconds. The look at 2
    // seconds then finds the helper in use, and the one at 4 finds more than a second of quiet and
    // ends it. When they don't count, the look at 2 seconds already ends the wait.
    helper.wait(1.0);
    const double waited = seconds_since(start);
    // Set before the join, which otherwise would wait for the requests still to come.
    ended = true;
    poker.join();
    if (c.keeps_awake) {
      EXPECT_GE(waited, 3.0) << c.what;
      // Wide, since each exchange adds its own time to the pauses between requests.
      EXPECT_LT(waited, 8.5) << c.what;
    } else {
      EXPECT_LT(waited, 2.9) << c.what;
    }
  }
}

// The saved server is probed beside the scan only where the scan can't have looked, and listed
// last when it answers.
TEST_F(HelperTest, ARescanAddsTheSavedServerThatTheScanCantReach) {
  support::FakeHttpServer routed("127.0.9.5");  // beyond the helper's networks, as behind a router
  routed.answer("/api/health", support::health_reply("1.6.0"));
  support::FakeHttpServer other_port("127.0.8.2");
  other_port.answer("/api/health", support::health_reply("1.7.0"));
  const std::string port = std::to_string(kestova.port());
  const auto entry = [](const std::string& host, int at, const char* version) {
    return net::ServerInfo{host, at, version, ""};
  };
  const net::ServerInfo scanned{"127.0.8.2", kestova.port(), "1.4.0", "1.4.0+b2"};
  // An empty saved text and the scanned server itself add nothing. A host beyond the networks and
  // another port on a scanned host each add an entry. A silent host, a public address and a text
  // that is no address add none and raise no error.
  const struct {
    std::string saved;
    std::vector<net::ServerInfo> found;
  } cases[] = {
      {"", {scanned}},
      {"127.0.8.2:" + port, {scanned}},
      {"127.0.9.5:" + std::to_string(routed.port()),
       {scanned, entry("127.0.9.5", routed.port(), "1.6.0")}},
      {"127.0.8.2:" + std::to_string(other_port.port()),
       {scanned, entry("127.0.8.2", other_port.port(), "1.7.0")}},
      {"127.0.9.6:" + std::to_string(routed.port()), {scanned}},  // nobody there
      {"8.8.8.8", {scanned}},
      {"not an address!", {scanned}},
  };
  for (const auto& c : cases) {
    const std::size_t probes_before = kestova.requests().size();
    Helper helper = make(kestova.port(), {}, c.saved);
    EXPECT_EQ(helper.do_scan(), (ordered_json{{"found", net::to_json(c.found)}})) << c.saved;
    EXPECT_EQ(helper.state()["found"], net::to_json(c.found)) << c.saved;
    EXPECT_EQ(kestova.requests().size(), probes_before + 1) << c.saved << ": probed twice";
  }
}

TEST_F(HelperTest, ASaveThatFailsEndsTheRequestWithoutAnAnswerAndStartsNoTimer) {
  // A plain file stands where a folder is needed, so the client home below it can't be created and
  // the save fails. The second ScopedEnv takes the place of the fixture's home for this test.
  platform::write_file(home.path() / "file", "");
  support::ScopedEnv unwritable("KESTOVA_CLIENT_HOME", (home.path() / "file" / "home").string());
  Helper helper = make(kestova.port());
  EXPECT_THROW(helper.do_connect("127.0.8.2"), state::SaveError);
  const auto at = address_of(helper.serve().url);
  // The same failure over HTTP: the connection closes with no bytes sent, and the next request
  // shows that the server has survived it.
  EXPECT_EQ(request(at, "POST", "api/connect", R"({"addr": "127.0.8.2"})"), "");
  EXPECT_NE(request(at, "GET", "api/state").value_or("").find("200 OK"), std::string::npos);
  EXPECT_EQ(helper.result(), ordered_json::object());
  const auto start = Clock::now();
  // The looks at 2 and 4 seconds are within the limit of 4.5, so the wait ends at about 6. A timer
  // started by the failed connect would have ended it by 4.
  helper.wait(4.5);
  EXPECT_GE(seconds_since(start), 5.5);
}

TEST_F(HelperTest, ServesThePageFromItsFolderAndTheStateWithoutIt) {
  Helper helper = make(kestova.port());
  const auto at = address_of(helper.serve().url);
  // The bare prefix, without a file name, gives the page too.
  EXPECT_NE(request(at, "GET", "").value_or("").find("\r\n\r\n<p>page</p>"), std::string::npos);
  platform::Patience patience;
  // Moves the page away while the server runs; the 404 that follows shows that the file is looked
  // up anew for each request.
  ASSERT_EQ(
      platform::replace_file(shared.path() / "connect.html", shared.path() / "gone.html", patience),
      "");
  EXPECT_NE(request(at, "GET", "connect.html").value_or("").find("404 Not Found"),
            std::string::npos);
  const std::string state = request(at, "GET", "api/state").value_or("");
  // The body must be the one-line layout of the same state that the method returns.
  EXPECT_NE(state.find("\r\n\r\n" + common::json_line(helper.state())), std::string::npos) << state;
}

TEST_F(HelperTest, WithoutItsScreenFilesTheHelperNamesTheirFolderInTheLog) {
  const support::TempDir empty;
  // Points at a subfolder that was never made. The network list is empty, as this test doesn't
  // scan.
  Helper lost(kestova.port(), {}, "", "", Purpose::start, false, net::NetworkList{},
              empty.path() / "shared");
  // Missing files don't keep the server from starting; the log line is the only sign.
  ASSERT_TRUE(lost.serve().error.empty());
  EXPECT_THAT(log_messages(), Contains("연결 화면 파일을 찾지 못함: " +
                                       common::utf8_from_path(empty.path() / "shared")));
  const support::TempDir whole;
  // With these five files in place, serve logs nothing about the folder.
  for (const char* name :
       {"connect.html", "icon-192.png", "fonts/Pretendard-Regular.subset.woff2",
        "fonts/Pretendard-SemiBold.subset.woff2", "fonts/Pretendard-ExtraBold.subset.woff2"}) {
    platform::create_directories((whole.path() / name).parent_path());
    platform::write_file(whole.path() / name, "x");
  }
  Helper found(kestova.port(), {}, "", "", Purpose::start, false, net::NetworkList{}, whole.path());
  // The log already holds the line of the first helper, so it is compared with its earlier content
  // and not with an empty list.
  const std::vector<std::string> before = log_messages();
  ASSERT_TRUE(found.serve().error.empty());
  EXPECT_EQ(log_messages(), before);
}

TEST(HelperFolder, TheDevelopmentBuildServesTheTreesScreenFiles) {
  if (common::frozen())
    GTEST_SKIP() << "a packaged build serves the shared folder beside the program";
  // No folder is given, so the helper falls back to shared_folder().
  Helper helper(8300, {}, "", "", Purpose::start, false, net::NetworkList{});
  const std::string url = helper.serve().url;
  const std::size_t port_at = std::string("http://127.0.0.1:").size();
  // stoi stops at the slash after the port, so the rest of the URL needs no cutting off.
  const int port = std::stoi(url.substr(port_at));
  const std::string target = url.substr(url.find('/', port_at));
  const auto bytes = support::raw_exchange(
      "127.0.0.1", port,
      "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  EXPECT_NE(bytes.value_or("").find("<html"), std::string::npos);
}

}  // namespace
}  // namespace kestova::helper
