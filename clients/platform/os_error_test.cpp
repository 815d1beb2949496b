#include "platform/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/utf8.h"

namespace kestova::platform {
namespace {

// Every text the OS has must come out as one clean UTF-8 line: it goes into a log line and a
// console line as it stands.
TEST(OsError, EveryTextIsOneUtf8Line) {
  for (int code = 0; code < 2000; ++code) {
    const std::string text = os_error_text(code);
    SCOPED_TRACE(code);
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(common::is_valid_utf8(text)) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
}

TEST(OsError, NamesTheNumberOfACodeWithoutText) {
  const int unknown = 0x2BCDEF01;
  EXPECT_NE(os_error_text(unknown).find(std::to_string(unknown)), std::string::npos)
      << os_error_text(unknown);
}

#ifndef _WIN32
TEST(OsError, IsTheSystemsOwnText) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied");
}
#endif

}  // namespace
}  // namespace kestova::platform
