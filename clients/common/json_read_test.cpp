#include "common/json_read.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "tests/support/small_stack.h"

namespace kestova::common {
namespace {

std::string nested(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += i % 2 ? "{\"a\":" : "[";
  text += "0";
  for (std::size_t i = levels; i-- > 0;) text += i % 2 ? "}" : "]";
  return text;
}

TEST(JsonRead, CountsNestingOutsideStrings) {
  const struct {
    std::string text;
    std::size_t depth;
  } cases[] = {
      {"1", 0},
      {"[]", 1},
      {R"([{}, [[]], {"a": {"b": []}}])", 4},
      {R"({"a": "[[[{{{", "b": ["\"]]]["]})", 2},
      {R"(["\\", []])", 2},
      {nested(30000), 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(json_nesting(c.text), c.depth);
  }
}

TEST(JsonRead, RefusesTextNestedDeeperThanTheBoundOnASmallStack) {
  support::run_on_stack(support::SMALL_STACK, [&] {
    const auto deepest_kept = parse_outside_json<nlohmann::ordered_json>(nested(MAX_JSON_DEPTH));
    ASSERT_FALSE(deepest_kept.is_discarded());
    EXPECT_EQ(nlohmann::ordered_json(deepest_kept), deepest_kept);  // copies and compares
    EXPECT_EQ(deepest_kept.dump().size(), nested(MAX_JSON_DEPTH).size());

    EXPECT_TRUE(parse_outside_json<nlohmann::json>(nested(MAX_JSON_DEPTH + 1)).is_discarded());
    EXPECT_TRUE(parse_outside_json<nlohmann::json>(nested(30000)).is_discarded());
    EXPECT_TRUE(parse_outside_json<nlohmann::ordered_json>(nested(30000)).is_discarded());
    EXPECT_TRUE(parse_outside_json<nlohmann::json>(R"({"product": "kestova", "pad": )" +
                                                   nested(100000) + "}")
                    .is_discarded());
    EXPECT_TRUE(parse_outside_json<nlohmann::json>("[1, 2").is_discarded());
    EXPECT_EQ(parse_outside_json<nlohmann::json>(R"( {"a": "[[["} )")["a"], "[[[");
  });
}

}  // namespace
}  // namespace kestova::common
