/*
 * Tests the judging of a health answer without sockets, feeding literal bytes where the probe
 * would pass what it read. The first tests call server_from_body directly, for the conversion of
 * values and the nesting limit. The others drive a fresh HealthReply through feed(), sometimes
 * finish(), and then verdict(), checking the progress after the steps as well as the result,
 * because the progress decides when the probe stops reading.
 */
#include "net/health_reply.h"

#include <gtest/gtest.h>

#include "common/json_read.h"
#include "tests/support/small_stack.h"

namespace kestova::net {
namespace {

// In rows that are no server the version and tag columns are unused. Empty JSON values of any type
// must come out as "", other values that are not strings as compact JSON, so [1, "a"] loses its
// space.
TEST(ServerFromBody, RecognisesTheProductAndConvertsVersionAndTag) {
  const struct {
    std::string body;
    bool server;
    const char* version;
    const char* tag;
  } cases[] = {
      {R"({"product": "kestova", "version": "1.4.0", "tag": "1.4.0+b2"})", true, "1.4.0",
       "1.4.0+b2"},
      {" \r\n\t{\"product\":\"kestova\"}\n ", true, "", ""},
      {R"({"product": "kestova", "version": null, "tag": false})", true, "", ""},
      {R"({"product": "kestova", "version": 0, "tag": ""})", true, "", ""},
      {R"({"product": "kestova", "version": [], "tag": {}})", true, "", ""},
      {R"({"product": "kestova", "version": 0.0, "tag": -0})", true, "", ""},
      {R"({"product": "kestova", "version": 3, "tag": -7})", true, "3", "-7"},
      {R"({"product": "kestova", "version": 1.5, "tag": true})", true, "1.5", "true"},
      {R"({"product": "kestova", "version": [1, "a"], "tag": {"k": "한"}})", true, R"([1,"a"])",
       R"({"k":"한"})"},
      {R"({"product": "kestova", "version": "접수 1.0", "tag": " "})", true, "접수 1.0", " "},
      {"{\"product\": \"kestova\", \"version\": \"a\xFF"
       "b\"}",
       true, "a\uFFFDb", ""},
      {R"({"version": "1", "product": "kestova", "product": "kestova"})", true, "1", ""},

      {R"({"product": "Kestova"})", false, "", ""},
      {R"({"product": "kestova "})", false, "", ""},
      {R"({"product": ["kestova"]})", false, "", ""},
      {R"({"name": "kestova"})", false, "", ""},
      {"{\"product\": \"kest\xFFova\"}", false, "", ""},
      {"\xEF\xBB\xBF{\"product\": \"kestova\"}", false, "", ""},
      {R"({"product": "kestova"} x)", false, "", ""},
      {R"({"product": "kestova"}{})", false, "", ""},
      {R"({"product": "kestova", /* note */ "tag": "x"})", false, "", ""},
      {R"(["kestova"])", false, "", ""},
      {R"("kestova")", false, "", ""},
      {"", false, "", ""},
      {"<html>", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<ServerInfo> server = server_from_body("192.168.0.13", 8300, c.body);
    // A mismatch ends the whole test, so later rows do not run; past this line an absent server is
    // an expected one.
    ASSERT_EQ(server.has_value(), c.server);
    if (!server) continue;
    EXPECT_EQ(server->host, "192.168.0.13");
    EXPECT_EQ(server->port, 8300);
    EXPECT_EQ(server->version, c.version);
    EXPECT_EQ(server->tag, c.tag);
  }
}

// Nesting is counted with the enclosing object: MAX_JSON_DEPTH - 1 brackets plus the object just
// reach the limit, and one bracket more is refused. The 30000 levels must be turned down on the
// small stack too, where handling that recursed to the full depth would be costly.
TEST(ServerFromBody, ADeeplyNestedAnswerIsNoServerAnswerAndCostsLittleStack) {
  const auto brackets = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  const auto with_version = [](const std::string& version) {
    return R"({"product": "kestova", "version": )" + version + "}";
  };
  // The object itself is the first level.
  const std::string deepest_version = brackets(common::MAX_JSON_DEPTH - 1);
  support::run_on_stack(support::SMALL_STACK, [&] {
    const auto deepest = server_from_body("192.168.0.13", 8300, with_version(deepest_version));
    ASSERT_TRUE(deepest.has_value());
    // The version is an array, so it is written back as JSON text; brackets without spaces are
    // already compact and come back unchanged. This also runs the writing of the deepest allowed
    // value on the small stack.
    EXPECT_EQ(deepest->version, deepest_version);
    EXPECT_FALSE(
        server_from_body("192.168.0.13", 8300, with_version(brackets(common::MAX_JSON_DEPTH))));
    EXPECT_FALSE(server_from_body("192.168.0.13", 8300, with_version(brackets(30000))));
  });
}

const HttpTarget ASKED{"127.0.0.1", 8300, "/api/health"};

TEST(HealthReply, ReadsAnAnswerThatArrivesOneByteAtATime) {
  // Chunk sizes are hexadecimal: 5 bytes, then 17, which is 23 bytes, then 7. The breaks fall
  // inside the word "product" and before a colon, so the body parses only if the pieces are joined
  // without the framing.
  const std::string answer =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5\r\n{\"pro\r\n17\r\nduct\": \"kestova\", \"tag\"\r\n7\r\n: \"t\"}\n\r\n0\r\n\r\n";
  HealthReply reply;
  HealthReply::Progress progress = HealthReply::Progress::more;
  for (const char c : answer) {
    // Checked before each byte, so completion may come only with the very last one, the line feed
    // that ends the closing chunk.
    ASSERT_EQ(progress, HealthReply::Progress::more);
    progress = reply.feed(std::string_view(&c, 1));
  }
  ASSERT_EQ(progress, HealthReply::Progress::complete);
  const Verdict verdict = reply.verdict(ASKED, "127.0.0.1", 8300);
  ASSERT_TRUE(verdict.server.has_value());
  EXPECT_EQ(verdict.server->tag, "t");
}

// The object takes 38 bytes and the first run of spaces 65398, which leaves 100 of the 65536. Of
// the next 150 spaces 100 fit, and the answer is complete although a million bytes were announced.
// Trailing spaces are valid JSON whitespace, so the object still parses.
TEST(HealthReply, StopsAtTheBodyCapWhateverTheLengthSays) {
  const std::string object = R"({"product": "kestova", "version": "1"})";
  HealthReply reply;
  EXPECT_EQ(reply.feed("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + object),
            HealthReply::Progress::more);
  EXPECT_EQ(reply.feed(std::string(BODY_CAP - object.size() - 100, ' ')),
            HealthReply::Progress::more);
  EXPECT_EQ(reply.wanted(), 100u);
  EXPECT_EQ(reply.feed(std::string(150, ' ')), HealthReply::Progress::complete);
  EXPECT_EQ(reply.verdict(ASKED, "127.0.0.1", 8300).server->version, "1");
}

// Each row is fed whole and then closed. Without a length the body lasts until the close; with
// Content-Length 30 the 22 bytes present are a truncated answer and no server, even though their
// JSON is whole. The 404 is complete at its header, so its missing body does not matter.
TEST(HealthReply, TellsWhereTheAnswerEnds) {
  using Progress = HealthReply::Progress;
  const struct {
    const char* bytes;
    Progress fed;
    Progress closed;  // after the peer closed the connection
    bool server;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\n\r\n{\"product\": \"kestova\"}", Progress::more, Progress::complete,
       true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n{\"product\": \"kestova\"}", Progress::more,
       Progress::failed, false},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 30\r\n\r\n", Progress::complete,
       Progress::complete, false},
      {"HTTP/1.1 200 OK\r\nContent-Le", Progress::more, Progress::failed, false},
      {"SSH-2.0-OpenSSH_9.2\r\n", Progress::failed, Progress::failed, false},
      {"", Progress::more, Progress::failed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    HealthReply reply;
    EXPECT_EQ(reply.feed(c.bytes), c.fed);
    // Where feed() already gave complete or failed, closing must return the same value and not
    // judge the answer anew.
    EXPECT_EQ(reply.finish(), c.closed);
    EXPECT_EQ(reply.verdict(ASKED, "127.0.0.1", 8300).server.has_value(), c.server);
  }
}

// None of the 99 announced body bytes is fed, yet the answer is complete: a status outside 2xx
// needs only its header.
TEST(HealthReply, ARedirectNamesItsTargetWithoutItsBody) {
  HealthReply reply;
  ASSERT_EQ(
      reply.feed("HTTP/1.1 307 Temporary Redirect\r\nLocation: /v2\r\nContent-Length: 99\r\n\r\n"),
      HealthReply::Progress::complete);
  const Verdict verdict = reply.verdict(ASKED, "127.0.0.1", 8300);
  ASSERT_TRUE(verdict.redirect.has_value());
  EXPECT_EQ(verdict.redirect->target, "/v2");
  EXPECT_FALSE(verdict.server.has_value());
}

}  // namespace
}  // namespace kestova::net
