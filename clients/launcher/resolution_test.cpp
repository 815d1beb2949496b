/*
 * Runs `resolve` against fake HTTP servers on loopback addresses and checks the mode, the URL, the
 * saved address and the log lines. A scan takes one port for all addresses, so the fixture's
 * servers share one: the first to be made settles it and later ones bind it on other addresses.
 * The client's state lives in a temporary folder named by an environment variable, which lets a
 * test read back what was saved and logged.
 */
#include "launcher/resolution.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/utf8.h"
#include "platform/files.h"
#include "state/saved_server.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_messages.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestova::launcher {
namespace {

using support::FakeHttpServer;

// Spelled out again here, so that a change to the launcher's wording shows up as a failing test.
constexpr const char* REASON_NONE =
    "같은 공유기에서 케스토바 서버를 찾지 못했어요 — 주소를 직접 넣어 주세요.";

// Kestova servers on chosen loopback addresses, all on one port, and a substitute network list
// 127.0.5.1/24 so that the scan looks at nothing but loopback.
class ResolveTest : public testing::Test {
 protected:
  ResolveTest() : home_env_("KESTOVA_CLIENT_HOME", common::utf8_from_path(home_.path())) {}

  // The first server is made with port 0 and the port it got is read back for the later ones. The
  // returned reference stays valid when more servers are added, because the vector holds pointers
  // and not the servers themselves.
  FakeHttpServer& kestova_at(const std::string& address, const std::string& version = "1.4.0") {
    servers_.push_back(std::make_unique<FakeHttpServer>(address, port_));
    port_ = servers_.back()->port();
    servers_.back()->answer("/api/health", support::health_reply(version));
    return *servers_.back();
  }
  int port() {
    if (port_ == 0) {
      // A free port for the fixtures: bind one, keep it, and put the others beside it.
      servers_.push_back(std::make_unique<FakeHttpServer>("127.0.5.250"));
      // This server gets no health answer, so a scan that reaches it doesn't count it as a Kestova
      // server. Its address is inside the scanned /24, so tests must not use it for a server of
      // their own.
      port_ = servers_.back()->port();
    }
    return port_;
  }
  Resolution run(const std::string& saved, bool setup = false, bool include_local = false) {
    return resolve(port(), saved, setup, include_local, net::NetworkList{{"127.0.5.1", 24}});
  }
  std::vector<std::string> log_messages() const { return support::log_messages(home_.path()); }
  std::string saved_now() const { return state::load_saved(home_.path()); }

  // The order matters: members are built in this order, and `home_env_` takes its value from the
  // path of `home_`.
  support::TempDir home_;
  support::ScopedEnv home_env_;
  int port_ = 0;
  std::vector<std::unique_ptr<FakeHttpServer>> servers_;
};

TEST_F(ResolveTest, SavedServerThatAnswersOpensWithoutAScan) {
  FakeHttpServer& saved = kestova_at("127.0.5.13");
  const std::string text = "127.0.5.13:" + std::to_string(port());
  const Resolution r = run(text);
  EXPECT_EQ(r.mode, "saved");
  EXPECT_EQ(r.url, "http://127.0.5.13:" + std::to_string(port()) + "/web/");
  EXPECT_EQ(r.server, text);
  EXPECT_TRUE(r.found.empty());
  EXPECT_FALSE(r.reason.has_value());
  // The one request is the saved step's probe; a scan would have asked this server a second time.
  EXPECT_EQ(saved.requests().size(), 1u);
  EXPECT_TRUE(log_messages().empty());  // neither the saved-address line nor a scan line
  EXPECT_EQ(saved_now(), "");           // nothing is saved anew
}

TEST_F(ResolveTest, SavedTextWithoutPortUsesTheRunsPort) {
  kestova_at("127.0.5.13");
  EXPECT_EQ(run("127.0.5.13").mode, "saved");
}

// The four saved texts fail in different ways: nobody listens at the first, admission refuses the
// public address, the third has a space after its host, and "1.2.3" is numeric but not a full IPv4
// address. All must lead to the same scan and the same save.
TEST_F(ResolveTest, SavedServerGoneAndOneFoundIsSavedInItsPlace) {
  kestova_at("127.0.5.20", "2.0");
  for (const std::string& saved : std::vector<std::string>{"127.0.5.13:" + std::to_string(port()),
                                                           "8.8.8.8", "not an address", "1.2.3"}) {
    const Resolution r = run(saved);
    EXPECT_EQ(r.mode, "found1") << saved;
    const std::string server = "127.0.5.20:" + std::to_string(port());
    EXPECT_EQ(r.server, server);
    EXPECT_EQ(r.url, "http://" + server + "/web/");
    ASSERT_EQ(r.found.size(), 1u);
    EXPECT_EQ(r.found[0].version, "2.0");
    EXPECT_EQ(saved_now(), server);
    const auto lines = log_messages();
    // The log grows with each round of the loop, so the lines of this round are counted from the
    // end.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "저장된 주소 " + saved + " 가 답하지 않아 다시 찾음");
    // A /24 has 256 addresses, of which 254 are left without the network and broadcast addresses.
    EXPECT_TRUE(lines.back().starts_with("훑기 254곳 · 열린 포트 ")) << lines.back();
  }
}

TEST_F(ResolveTest, NothingSavedAndOneFound) {
  kestova_at("127.0.5.20");
  const Resolution r = run("");
  EXPECT_EQ(r.mode, "found1");
  EXPECT_EQ(saved_now(), "127.0.5.20:" + std::to_string(port()));
  ASSERT_EQ(log_messages().size(), 1u);  // the scan line alone
}

TEST_F(ResolveTest, OnlyThisPcAnswers) {
  kestova_at("127.0.0.1");
  // With an empty network list, `include_local` is what still gives the scan an address to look
  // at.
  const Resolution r = resolve(port(), "", false, true, net::NetworkList{});
  EXPECT_EQ(r.mode, "found1");
  EXPECT_EQ(r.server, "127.0.0.1:" + std::to_string(port()));
  EXPECT_EQ(saved_now(), "127.0.0.1:" + std::to_string(port()));
}

TEST_F(ResolveTest, SetupNeverProbesTheSavedServerNorOpensASingleOne) {
  FakeHttpServer& saved = kestova_at("127.0.5.13");
  const std::string text = "127.0.5.13:" + std::to_string(port());
  state::save(text);
  const Resolution r = run(text, /*setup=*/true);
  EXPECT_EQ(r.mode, "page");
  EXPECT_EQ(r.url, "");
  EXPECT_FALSE(r.server.has_value());
  // Empty but present: something was found, so there is nothing to explain.
  EXPECT_EQ(r.reason, "");
  ASSERT_EQ(r.found.size(), 1u);
  EXPECT_EQ(saved.requests().size(), 1u);  // the scan's health probe, not a saved-step probe
  const auto lines = log_messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("훑기 "));
}

// The servers are made in descending order, so the ascending result can't come from the order in
// which they were made.
TEST_F(ResolveTest, SeveralFoundGoToTheScreenUnsaved) {
  kestova_at("127.0.5.30");
  kestova_at("127.0.5.20");
  const Resolution r = run("");
  EXPECT_EQ(r.mode, "page");
  EXPECT_EQ(r.reason, "");
  ASSERT_EQ(r.found.size(), 2u);
  EXPECT_EQ(r.found[0].host, "127.0.5.20");  // candidate order
  EXPECT_EQ(r.found[1].host, "127.0.5.30");
  EXPECT_EQ(saved_now(), "");
}

// The port is open at the fixture's placeholder address, yet `found` stays empty: an open port
// without a health answer is not a server.
TEST_F(ResolveTest, NothingFoundGivesTheReason) {
  port();
  const Resolution none = run("");
  EXPECT_EQ(none.mode, "page");
  EXPECT_EQ(none.reason, REASON_NONE);
  EXPECT_TRUE(none.found.empty());
  // The first round probes the saved address and the setup round skips that step, but the reason
  // is the same in both.
  for (const bool setup : {false, true}) {
    EXPECT_EQ(run("192.168.0.13:8300", setup).reason,
              "지난번 서버(192.168.0.13:8300)가 답하지 않고, 같은 공유기에서도 찾지 못했어요 — "
              "주소를 직접 넣어 주세요.");
  }
}

TEST_F(ResolveTest, AFailedSaveStillOpensTheServerAndSaysSo) {
  kestova_at("127.0.5.20");
  // A folder in the way of the temporary file: client.json can't be written, the log can.
  ASSERT_EQ(platform::create_directories(home_.path() / "client.json.tmp"), "");
  const Resolution r = run("");
  EXPECT_EQ(r.mode, "found1");
  EXPECT_EQ(saved_now(), "");
  const std::string prefix = "주소 127.0.5.20:" + std::to_string(port()) + " 저장 실패: ";
  // The save comes after the scan, so its failure is the last line, behind the scan's own.
  const auto lines = log_messages();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with(prefix) && lines.back().size() > prefix.size())
      << lines.back();
}

}  // namespace
}  // namespace kestova::launcher
