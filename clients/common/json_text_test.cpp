/*
 * Pins the exact text of json_line and json_block, byte for byte, so a change to a separator, the
 * indent or the escaping fails here. One sample, with nested, empty and non-ASCII values, goes
 * through both layouts, and a third test covers the escapes.
 */
#include "common/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestova::common {
namespace {

using Json = nlohmann::ordered_json;

Json sample() {
  Json server = {{"host", "192.168.0.13"}, {"port", 8300}, {"version", "1.4.0"}, {"tag", ""}};
  return Json{{"mode", "page"},
              {"found", Json::array({server})},
              {"nets", Json::array({Json::array({"192.168.0.21", 24})})},
              {"page", "http://127.0.0.1/…/connect.html"},
              {"result", Json::object()},
              {"empty", Json::array()}};
}

TEST(JsonText, LineLayoutKeepsOrderAndNonAscii) {
  EXPECT_EQ(
      json_line(sample()),
      R"({"mode": "page", "found": [{"host": "192.168.0.13", "port": 8300, "version": "1.4.0", )"
      R"("tag": ""}], "nets": [["192.168.0.21", 24]], "page": "http://127.0.0.1/…/connect.html", )"
      R"("result": {}, "empty": []})");
}

TEST(JsonText, BlockLayoutIndentsOneBlankPerLevel) {
  EXPECT_EQ(json_block(sample(), "\r\n"),
            "{\r\n"
            " \"mode\": \"page\",\r\n"
            " \"found\": [\r\n"
            "  {\r\n"
            "   \"host\": \"192.168.0.13\",\r\n"
            "   \"port\": 8300,\r\n"
            "   \"version\": \"1.4.0\",\r\n"
            "   \"tag\": \"\"\r\n"
            "  }\r\n"
            " ],\r\n"
            " \"nets\": [\r\n"
            "  [\r\n"
            "   \"192.168.0.21\",\r\n"
            "   24\r\n"
            "  ]\r\n"
            " ],\r\n"
            " \"page\": \"http://127.0.0.1/…/connect.html\",\r\n"
            " \"result\": {},\r\n"
            " \"empty\": []\r\n"
            "}");
}

TEST(JsonText, EscapesOnlyWhatJsonRequires) {
  const Json text = "q\" b\\ n\n t\t c\x01 del\x7f 한 \u2028";
  EXPECT_EQ(json_line(text), "\"q\\\" b\\\\ n\\n t\\t c\\u0001 del\x7f 한 \u2028\"");
  EXPECT_EQ(json_block(Json{{"k", true}, {"n", nullptr}}, "\n"),
            "{\n \"k\": true,\n \"n\": null\n}");
}

}  // namespace
}  // namespace kestova::common
