// A scan where the process has no descriptor left.
#include <gtest/gtest.h>

#include "net/scan.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/process_usage.h"

namespace kestova::net {
namespace {

// Without descriptors both calls must return normally, with no server and with false. The same
// scan finds the server once descriptors are back, so the shortage alone explains the empty
// result.
TEST(ScanWithoutDescriptors, AnswersAsIfNoSocketCouldBeHad) {
  if (support::CHECKS_NEED_DESCRIPTORS)
    GTEST_SKIP() << "the sanitizer needs descriptors of its own";
  support::FakeHttpServer kestova("127.0.7.13");
  kestova.answer("/api/health", support::health_reply());
  // The /30 around .13 holds two hosts, .13 and .14.
  const NetworkList lan{{"127.0.7.13", 30}};
  std::vector<ServerInfo> found;
  bool open = true;
  {
    // Made after the server, whose listener needs a descriptor itself.
    const support::ScopedDescriptorsLeft none(0);
    ASSERT_TRUE(none.ok());
    found = scan(kestova.port(), lan, true);
    open = tcp_open("127.0.7.13", kestova.port(), std::chrono::milliseconds(400));
  }
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(open);
  EXPECT_EQ(scan(kestova.port(), lan, false).size(), 1u);
}

}  // namespace
}  // namespace kestova::net
