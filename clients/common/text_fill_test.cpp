/*
 * Checks that fill serves slots from left to right and ignores a "%s" that came in with a value.
 */
#include "common/text_fill.h"

#include <gtest/gtest.h>

namespace kestova::common {
namespace {

TEST(TextFill, FillsInOrderAndNeverRereadsAValue) {
  EXPECT_EQ(fill("시작 %s · %s · %s", {"0.4.3", "page", ""}), "시작 0.4.3 · page · ");
  EXPECT_EQ(fill("%s and %s", {"%s", "x"}), "%s and x");
  EXPECT_EQ(fill("no slot", {"x"}), "no slot");
}

}  // namespace
}  // namespace kestova::common
