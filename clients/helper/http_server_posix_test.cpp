// The helper's server where descriptors are short: a desktop's limit of 1024, and none left.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "helper/http_server.h"
#include "platform/files.h"
#include "tests/support/connection_crowd.h"
#include "tests/support/process_usage.h"
#include "tests/support/raw_http.h"
#include "tests/support/temp_dir.h"

namespace kestova::helper {
namespace {

using namespace std::chrono_literals;
using support::ConnectionCrowd;
using support::parse_answer;

constexpr const char* TOKEN = "AbCdEfGhIjKlMnOpQrStUv-_";
// The most connections the server holds at once.
constexpr int HELD = 512;

// A rescan lasts until `scan_released`; `scans` counts those begun.
Surface surface(const std::filesystem::path& shared, std::shared_future<void> scan_released,
                std::shared_ptr<std::atomic<int>> scans) {
  return {TOKEN,
          shared,
          false,
          [] {},
          [] {
            return nlohmann::ordered_json{{"state", true}};
          },
          [scan_released, scans] {
            ++*scans;
            scan_released.wait();
            return nlohmann::ordered_json{{"found", nlohmann::ordered_json::array()}};
          },
          [](const std::string&) { return nlohmann::ordered_json::object(); }};
}

class ShortOfDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::write_file(shared.path() / "connect.html", "<p>page</p>");
    StartedServer started =
        HttpServer::start(surface(shared.path(), scan_release.get_future().share(), scans));
    ASSERT_TRUE(started.server) << started.error;
    server = std::move(started.server);
  }

  std::string request(const char* route) const {
    const std::string port = std::to_string(server->port());
    return "GET /" + std::string(TOKEN) + "/" + route + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
           "\r\n\r\n";
  }

  // The status line of the answer and how long it took.
  std::pair<std::string, std::chrono::steady_clock::duration> timed_get(const char* route) const {
    const auto start = std::chrono::steady_clock::now();
    const auto bytes =
        support::raw_exchange("127.0.0.1", server->port(), request(route), false, 10000ms);
    return {parse_answer(bytes.value_or("")).status_line, std::chrono::steady_clock::now() - start};
  }

  support::TempDir shared;
  std::promise<void> scan_release;
  const std::shared_ptr<std::atomic<int>> scans = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<HttpServer> server;
};

TEST_F(ShortOfDescriptors, AtADesktopLimitSilentConnectionsDelayNothingAndLeaveNothingBehind) {
  const support::ScopedDescriptorLimit desktop(1024);
  ASSERT_TRUE(desktop.ok());
  const auto hold_and_serve = [&] {
    ConnectionCrowd silent(300);
    EXPECT_EQ(silent.connect(server->port()), 300);
    for (const char* route : {"api/state", "", "api/state"}) {
      const auto [status, took] = timed_get(route);
      EXPECT_EQ(status, "HTTP/1.0 200 OK") << route;
      EXPECT_LT(took, 2s) << route;
    }
    const int threads = support::thread_count();
    silent.close();
    return threads;
  };
  const int quiet_descriptors = support::open_descriptors();
  hold_and_serve();
  ASSERT_TRUE(support::eventually([&] { return support::open_descriptors() <= quiet_descriptors; },
                                  5000ms));
  const int threads = support::thread_count();
  const long resident = support::resident_kib();

  // Silent connections cost no thread; closed, they leave no descriptor and no memory behind.
  EXPECT_LE(hold_and_serve(), threads + 1);
  EXPECT_TRUE(
      support::eventually([&] { return support::open_descriptors() <= quiet_descriptors; }, 5000ms))
      << support::open_descriptors() << " descriptors, " << quiet_descriptors << " before";
  EXPECT_TRUE(support::eventually([&] { return support::thread_count() <= threads; }, 5000ms));
  hold_and_serve();
  if (support::FREED_MEMORY_IS_REUSED) {
    EXPECT_LT(support::resident_kib() - resident, 2048);
  }
}

TEST_F(ShortOfDescriptors, BeyondTheBoundTheOldestSilentConnectionsMakeRoom) {
  const support::ScopedDescriptorLimit room(4096);
  if (!room.ok()) GTEST_SKIP() << "the hard descriptor limit is below 4096";
  ConnectionCrowd silent(HELD + 88);
  ASSERT_EQ(silent.connect(server->port()), HELD + 88);
  const auto [status, took] = timed_get("api/state");
  EXPECT_EQ(status, "HTTP/1.0 200 OK");
  EXPECT_LT(took, 2s);
  // The screen's own connection took the place of one more.
  const std::vector<bool> closed = silent.closed_by_server(2000ms);
  EXPECT_EQ(std::count(closed.begin(), closed.end(), true), 89);
  EXPECT_EQ(std::count(closed.begin(), closed.begin() + 89, true), 89);
}

TEST_F(ShortOfDescriptors, AtTheBoundConnectionsThatAreDoneMakeRoomFirst) {
  const support::ScopedDescriptorLimit room(4096);
  if (!room.ok()) GTEST_SKIP() << "the hard descriptor limit is below 4096";
  const int quiet_descriptors = support::open_descriptors();
  // A rescan at work and silent connections, then a flood of refused requests whose answers nobody
  // reads, 88 beyond the bound: the oldest refused ones make room, for the flood and the screen.
  auto scan = std::async(std::launch::async, [&] {
    return support::raw_exchange(
        "127.0.0.1", server->port(),
        "POST /" + std::string(TOKEN) + "/api/scan HTTP/1.1\r\nHost: 127.0.0.1:" +
            std::to_string(server->port()) + "\r\nContent-Type: application/json\r\n\r\n",
        false, 10000ms);
  });
  ASSERT_TRUE(support::eventually([&] { return *scans == 1; }, 5000ms));
  {
    constexpr int SILENT = 10;
    ConnectionCrowd silent(SILENT), refused(HELD - 1 - SILENT + 88);
    ASSERT_EQ(silent.connect(server->port()), SILENT);
    ASSERT_EQ(refused.connect(server->port(), "GET / HTTP/1.1\r\nHost: flood.example\r\n\r\n"),
              HELD - 1 - SILENT + 88);
    const auto [status, took] = timed_get("api/state");
    EXPECT_EQ(status, "HTTP/1.0 200 OK");
    EXPECT_LT(took, 2s);
    const std::vector<bool> closed = refused.closed_on_server(50ms);
    EXPECT_EQ(std::count(closed.begin(), closed.end(), true), 89);
    EXPECT_TRUE(closed.front());
    EXPECT_FALSE(closed.back());
    const std::vector<bool> silent_closed = silent.closed_by_server(100ms);
    EXPECT_EQ(std::count(silent_closed.begin(), silent_closed.end(), true), 0);
  }
  scan_release.set_value();
  EXPECT_EQ(parse_answer(scan.get().value_or("")).body, R"({"found": []})");
  // Those that lingered end with the flood's connections and leave nothing behind.
  EXPECT_TRUE(
      support::eventually([&] { return support::open_descriptors() <= quiet_descriptors; }, 5000ms))
      << support::open_descriptors() << " descriptors, " << quiet_descriptors << " before";
}

TEST_F(ShortOfDescriptors, OutOfDescriptorsTheOldestSilentConnectionMakesRoomAndNothingSpins) {
  if (support::CHECKS_NEED_DESCRIPTORS)
    GTEST_SKIP() << "the sanitizer needs descriptors of its own";
  // Every socket of this side is opened while there is room; the server then has twenty.
  ConnectionCrowd silent(60), screen(1);
  {
    const support::ScopedDescriptorsLeft exhausted(20);
    ASSERT_TRUE(exhausted.ok());
    EXPECT_EQ(silent.connect(server->port()), 60);
    // The queue drained, every descriptor held and none to be had: the server waits, it does not
    // retry in a tight loop (a spin would take a whole core).
    std::this_thread::sleep_for(200ms);
    const auto cpu = support::cpu_time();
    std::this_thread::sleep_for(2s);
    EXPECT_LT(support::cpu_time() - cpu, 400ms);
    ASSERT_EQ(screen.connect(server->port()), 1);
    EXPECT_EQ(screen.exchange(request("api/state"), "HTTP/1.0 200 OK", 3000ms), 1);
    const std::vector<bool> closed = silent.closed_by_server(500ms);
    EXPECT_TRUE(closed.front());
    EXPECT_FALSE(closed.back());
  }
  silent.close();
  const auto [status, took] = timed_get("api/state");
  EXPECT_EQ(status, "HTTP/1.0 200 OK");
}

TEST(HttpServerStart, WithNoDescriptorLeftGivesTheReason) {
  if (support::CHECKS_NEED_DESCRIPTORS)
    GTEST_SKIP() << "the sanitizer needs descriptors of its own";
  const support::TempDir shared;
  StartedServer started;
  {
    const support::ScopedDescriptorsLeft none(0);
    ASSERT_TRUE(none.ok());
    started = HttpServer::start(surface(shared.path(), {}, std::make_shared<std::atomic<int>>(0)));
  }
  EXPECT_FALSE(started.server);
  EXPECT_EQ(started.error, std::generic_category().message(EMFILE));
}

}  // namespace
}  // namespace kestova::helper
