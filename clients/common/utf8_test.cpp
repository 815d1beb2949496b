/*
 * Exercises the UTF-8 helpers on well-formed Korean text and on broken byte sequences, and takes
 * paths there and back.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace kestova::common {
namespace {

TEST(Utf8, ValidatesStrictly) {
  EXPECT_TRUE(is_valid_utf8("케스토바 · …"));
  EXPECT_TRUE(is_valid_utf8(""));
  // In order: overlong forms of two and three bytes, a surrogate, a value above U+10FFFF, a byte
  // UTF-8 has no use for, a cut-off sequence and a stray continuation byte.
  for (const std::string bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                "\xFF", "\xE2\x80", "a\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(bad);
  }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(decode_utf8_lossy("ok 한"), "ok 한");
  // A truncated three-byte sequence is one replacement; a stray continuation byte is one each.
  EXPECT_EQ(decode_utf8_lossy("a\xE2\x80z"), "a\uFFFDz");
  EXPECT_EQ(decode_utf8_lossy("\x80\x80"), "\uFFFD\uFFFD");
  // ED allows no A0 after it, so the lead counts alone and the two bytes left over are strays.
  EXPECT_EQ(decode_utf8_lossy("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(decode_utf8_lossy("\xF0\x9F\x98"), "\uFFFD");
}

TEST(Utf8, WalksCodePoints) {
  const std::string text = "a\u3000\xFF\U0001F600";
  std::size_t pos = 0;
  EXPECT_EQ(next_code_point(text, pos), U'a');
  EXPECT_EQ(next_code_point(text, pos), U'\u3000');
  EXPECT_EQ(next_code_point(text, pos), std::nullopt);
  EXPECT_EQ(next_code_point(text, pos), U'\U0001F600');
  EXPECT_EQ(pos, text.size());
}

TEST(Utf8, PathsRoundTripKoreanNames) {
  const std::string name = "사용자/케스토바";
  EXPECT_EQ(utf8_from_path(path_from_utf8(name)),
            utf8_from_path(std::filesystem::path(u8"사용자/케스토바")));
  // The 12 is the separator plus the 11 characters of "client.json".
  EXPECT_EQ(utf8_from_path(path_from_utf8("진료실") / "client.json").size(),
            std::string("진료실").size() + 12);
}

}  // namespace
}  // namespace kestova::common
