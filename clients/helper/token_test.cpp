/*
 * Checks the encoder against known results, then the tokens built on it, then the comparison.
 * Random tokens can only be tested for length, alphabet and not repeating.
 */
#include "helper/token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestova::helper {
namespace {

TEST(Token, Base64UrlMatchesTheRfcVectorsWithoutPadding) {
  const auto encode = [](std::string_view text) {
    return base64url({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
  };
  EXPECT_EQ(encode(""), "");
  // One to six bytes cover each remainder of a division by three twice.
  EXPECT_EQ(encode("f"), "Zg");
  EXPECT_EQ(encode("fo"), "Zm8");
  EXPECT_EQ(encode("foo"), "Zm9v");
  EXPECT_EQ(encode("foob"), "Zm9vYg");
  EXPECT_EQ(encode("fooba"), "Zm9vYmE");
  EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
  // The 24 bits split into 62, 63, 62, 63.
  const unsigned char high[] = {0xFB, 0xFF, 0xBF};  // the two characters where the alphabets differ
  EXPECT_EQ(base64url(high), "-_-_");
}

TEST(Token, IsTwentyFourUrlSafeCharactersAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = make_token();
    ASSERT_EQ(token.size(), 24u);
    EXPECT_EQ(
        token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << token;
    seen.insert(token);
  }
  // A set drops duplicates, so one repeated token would leave fewer than 50.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Token, SameTokenNeedsEveryByteAndTheLength) {
  EXPECT_TRUE(same_token("abcDEF-_", "abcDEF-_"));
  // The pairs differ in the last byte, in the first byte's case, and in length.
  EXPECT_FALSE(same_token("abcDEF-_", "abcDEF-a"));
  EXPECT_FALSE(same_token("abcDEF-_", "AbcDEF-_"));
  EXPECT_FALSE(same_token("abcDEF-_", "abcDEF-"));
  EXPECT_FALSE(same_token("", "a"));
}

}  // namespace
}  // namespace kestova::helper
