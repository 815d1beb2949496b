#include "common/white_space.h"

#include <gtest/gtest.h>

namespace kestova::common {
namespace {

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\u3000\u00A0\u2028\u0085\x1F", ""},
      {" a b ", "a b"},
      {"\u3000진료 실\u202F", "진료 실"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
      {" \xFF ", "\xFF"},
      {"\xE3\x80 ", "\xE3\x80"},  // a cut-off ideographic space stays
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(trim_white_space(text), trimmed) << text;
  }
}

}  // namespace
}  // namespace kestova::common
