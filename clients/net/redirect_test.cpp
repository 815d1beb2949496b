/*
 * Checks follow_location through its results alone: a table of Location texts with the host, port
 * and target each must give, or with nullptr where the redirect must be refused, and then the
 * handling of a query that the current target already carries.
 */
#include "net/redirect.h"

#include <gtest/gtest.h>

namespace kestova::net {
namespace {

TEST(FollowLocation, ResolvesAgainstTheCurrentTargetAndStaysOnPrivateIpv4) {
  const HttpTarget from{"192.168.0.13", 8300, "/api/health"};
  // For "../x?y=1#top" the path merges to "/api/../x" and shrinks to "/x", the query is put back
  // and the fragment is lost.
  const struct {
    const char* location;
    const char* host;  // nullptr: not followed
    int port;
    const char* target;
  } cases[] = {
      {"/api/v2/health", "192.168.0.13", 8300, "/api/v2/health"},
      {"health2", "192.168.0.13", 8300, "/api/health2"},
      {"../x?y=1#top", "192.168.0.13", 8300, "/x?y=1"},
      {"/a/./b/../../c/.", "192.168.0.13", 8300, "/c/"},
      {"?q=1", "192.168.0.13", 8300, "/api/health?q=1"},
      {"", "192.168.0.13", 8300, "/api/health"},
      {"#top", "192.168.0.13", 8300, "/api/health"},
      {"/a b/\xED\x95\x9C", "192.168.0.13", 8300, "/a%20b/%ED%95%9C"},
      {"http://10.0.0.5/h", "10.0.0.5", 80, "/h"},
      {"HTTP://10.0.0.5:9000", "10.0.0.5", 9000, "/"},
      {"http://10.0.0.5:/h?", "10.0.0.5", 80, "/h?"},
      {"//127.0.0.1:8300/x/../y", "127.0.0.1", 8300, "/y"},

      {"https://10.0.0.5/", nullptr, 0, nullptr},
      {"ftp://10.0.0.5/", nullptr, 0, nullptr},
      {"http://203.0.113.5/api/health", nullptr, 0, nullptr},
      {"//8.8.8.8/", nullptr, 0, nullptr},
      {"http://reception-pc:8300/", nullptr, 0, nullptr},
      {"http://localhost/", nullptr, 0, nullptr},
      {"http://[::1]:8300/", nullptr, 0, nullptr},
      {"http://010.0.0.5/", nullptr, 0, nullptr},
      {"http://admin@10.0.0.5/", nullptr, 0, nullptr},
      {"http://10.0.0.5:0/", nullptr, 0, nullptr},
      {"http://10.0.0.5:65536/", nullptr, 0, nullptr},
      {"http://10.0.0.5:80x/", nullptr, 0, nullptr},
      {"http:/api/health", nullptr, 0, nullptr},
      {"javascript:alert(1)", nullptr, 0, nullptr},
  };
  for (const auto& c : cases) {
    // The cases share the checks below, so a failure has to name the Location it belongs to.
    SCOPED_TRACE(c.location);
    const std::optional<HttpTarget> next = follow_location(from, c.location);
    if (c.host == nullptr) {
      EXPECT_FALSE(next.has_value());
      continue;
    }
    // Ends the test here, since the lines below dereference the result.
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->host, c.host);
    EXPECT_EQ(next->port, c.port);
    EXPECT_EQ(next->target, c.target);
  }
}

// Against "/a/b?x=1", "c" keeps only "/a/" and drops the query, while "?y" keeps the whole path
// and replaces just the query.
TEST(FollowLocation, AnEmptyReferenceKeepsTheQueryAndARelativePathReplacesIt) {
  const HttpTarget from{"10.0.0.5", 8300, "/a/b?x=1"};
  EXPECT_EQ(follow_location(from, "")->target, "/a/b?x=1");
  EXPECT_EQ(follow_location(from, "c")->target, "/a/c");
  EXPECT_EQ(follow_location(from, "?y")->target, "/a/b?y");
}

}  // namespace
}  // namespace kestova::net
