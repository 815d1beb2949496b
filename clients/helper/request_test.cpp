/*
 * Runs the request rules on literal byte strings, without a socket. Heads, media types and lengths
 * are each checked against one function, while the addr cases chain body_object and addr_text, so
 * a body refused by the first shows up as empty text from the second. The last test repeats that
 * chain with extreme nesting on a stack chosen by the test support.
 */
#include "helper/request.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/small_stack.h"

namespace kestova::helper {
namespace {

TEST(Request, HeadEndsAtTheFirstBlankLineAfterTheRequestLine) {
  // The request line has 14 characters; two CR LF pairs make 18, and "body" is not counted. With
  // bare LFs the sum is 16.
  EXPECT_EQ(head_length("GET / HTTP/1.0\r\n\r\nbody"), 18u);
  EXPECT_EQ(head_length("GET / HTTP/1.0\n\nbody"), 16u);
  EXPECT_EQ(head_length("\r\nGET / HTTP/1.0\r\nA: b\r\n\r\n"), 26u);
  EXPECT_FALSE(head_length("GET / HTTP/1.0\r\nA: b\r\n"));
  // Blank lines alone never complete a head, since no request line has been seen.
  EXPECT_FALSE(head_length("\r\n\r\n"));
}

TEST(Request, ParsesTheRequestLineAndHeadersInOrder) {
  // The two Host headers differ in letter case and value: the lookup below must find the first,
  // with its outer blanks gone and its inner colon kept.
  const ParsedHead parsed = parse_head(
      "POST /t/api/connect?x=1 HTTP/1.1\r\nHost:  127.0.0.1:5 \r\nhost: b\r\n"
      "Content-Type:application/json\r\n\r\n");
  ASSERT_EQ(parsed.error, 0);
  EXPECT_EQ(parsed.head.method, "POST");
  EXPECT_EQ(parsed.head.target, "/t/api/connect?x=1");
  EXPECT_EQ(header_value(parsed.head, "HOST"), "127.0.0.1:5");
  EXPECT_EQ(header_value(parsed.head, "content-type"), "application/json");
  EXPECT_FALSE(header_value(parsed.head, "Content-Length"));
}

TEST(Request, RefusesMalformedHeads) {
  // Each row breaks one rule: the number of spaces, the method's characters, the version's form,
  // the major version, or a header's name. Only a well-formed version with another major digit
  // gives 505.
  const struct {
    const char* head;
    int error;
  } cases[] = {
      {"GET /\r\n\r\n", 400},
      {"GET  / HTTP/1.0\r\n\r\n", 400},
      {"GET / HTTP/1.0 x\r\n\r\n", 400},
      {"G(T / HTTP/1.0\r\n\r\n", 400},
      {"GET / HTTP/1\r\n\r\n", 400},
      {"GET / FTP/1.0\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"GET / HTTP/0.9\r\n\r\n", 505},
      {"GET / HTTP/1.0\r\nno colon\r\n\r\n", 400},
      {"GET / HTTP/1.0\r\nHost : x\r\n\r\n", 400},
      {"GET / HTTP/1.0\r\nA: b\r\n folded\r\n\r\n", 400},
      {"GET / HTTP/1.0\r\n: x\r\n\r\n", 400},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_head(c.head).error, c.error) << c.head;
  // The target is checked for being non-empty, not for its form, so "*" passes.
  EXPECT_EQ(parse_head("OPTIONS * HTTP/1.1\r\n\r\n").error, 0);
}

TEST(Request, MediaTypeIsTheTrimmedTextBeforeTheFirstSemicolon) {
  EXPECT_EQ(media_type("application/json; charset=utf-8"), "application/json");
  // Both ends are trimmed after the cut, and the second semicolon plays no part.
  EXPECT_EQ(media_type("  application/json  ;x;y"), "application/json");
  EXPECT_EQ(media_type("Application/JSON"), "Application/JSON");
  EXPECT_EQ(media_type(""), "");
}

TEST(Request, BodyLengthReadsDecimalsUpTo4096) {
  EXPECT_EQ(body_length(std::nullopt), 0u);
  EXPECT_EQ(body_length(""), 0u);
  EXPECT_EQ(body_length("17"), 17u);
  EXPECT_EQ(body_length("+17"), 17u);
  EXPECT_EQ(body_length("-0"), 0u);
  EXPECT_EQ(body_length("5000"), MAX_BODY_BYTES);
  // This overflows the integer type and takes the out-of-range branch, while 5000 fits and is cut
  // by std::min.
  EXPECT_EQ(body_length("99999999999999999999999999"), MAX_BODY_BYTES);
  EXPECT_FALSE(body_length("-1"));
  EXPECT_FALSE(body_length("12a"));
  EXPECT_FALSE(body_length("0x10"));
  EXPECT_FALSE(body_length("1 2"));
}

TEST(Request, AddrTextTurnsEmptyValuesIntoEmptyText) {
  // The rows run from plain text through values that count as empty to values written as JSON. The
  // last ones are bodies refused whole: not an object, no bytes, invalid UTF-8, a byte-order mark,
  // and text after the object.
  const struct {
    const char* body;
    const char* addr;
  } cases[] = {
      {R"({"addr": "192.168.0.13"})", "192.168.0.13"},
      {R"({"addr": " x "})", " x "},
      {R"({})", ""},
      {R"({"addr": null})", ""},
      {R"({"addr": false})", ""},
      {R"({"addr": 0})", ""},
      {R"({"addr": 0.0})", ""},
      {R"({"addr": ""})", ""},
      {R"({"addr": []})", ""},
      {R"({"addr": {}})", ""},
      {R"({"addr": 8300})", "8300"},
      {R"({"addr": -3})", "-3"},
      {R"({"addr": true})", "true"},
      {R"({"addr": [1, "a"]})", R"([1, "a"])"},
      {R"(["addr"])", ""},
      {R"("192.168.0.13")", ""},
      {"", ""},
      {"{\"addr\": \"\xff\"}", ""},
      {"\xEF\xBB\xBF{\"addr\": \"1\"}", ""},
      {R"({"addr": "1"} x)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(addr_text(body_object(c.body)), c.addr) << c.body;
}

TEST(Request, ADeeplyNestedBodyIsAnEmptyObject) {
  // As deep as a body that the helper reads can nest.
  const std::size_t levels = (MAX_BODY_BYTES - 20) / 2;
  // (4096 - 20) / 2 gives 2038 levels; with the 10 characters around the brackets the body has
  // 4086 bytes, within the read limit.
  const std::string body =
      R"({"addr": )" + std::string(levels, '[') + std::string(levels, ']') + "}";
  support::run_on_stack(support::SMALL_STACK, [&] {
    EXPECT_EQ(body_object(body), nlohmann::ordered_json::object());
    EXPECT_EQ(addr_text(body_object(body)), "");
  });
}

}  // namespace
}  // namespace kestova::helper
