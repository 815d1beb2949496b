/*
 * Checks windows_command_line against a table of argument vectors and the exact line each must
 * give.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace kestova::platform {
namespace {

struct Case {
  std::vector<std::string> argv;
  std::string line;
};

TEST(CommandLine, QuotesAsTheCRuntimeSplits) {
  const Case cases[] = {
      {{}, ""},
      {{"plain"}, "plain"},
      {{"a b"}, R"("a b")"},
      {{"a\tb"}, "\"a\tb\""},
      {{""}, R"("")"},
      {{"a", "", "b"}, R"(a "" b)"},
      {{"a\nb"}, "a\nb"},
      {{R"(say "hi")"}, R"("say \"hi\"")"},
      {{R"(")"}, R"(\")"},
      {{R"(a\b)"}, R"(a\b)"},
      {{R"(a\\b)"}, R"(a\\b)"},
      {{R"(a\)"}, R"(a\)"},
      {{R"(a b\)"}, R"("a b\\")"},
      {{R"(a b\\)"}, R"("a b\\\\")"},
      {{R"(a\"b)"}, R"(a\\\"b)"},
      {{R"(a\\"b)"}, R"(a\\\\\"b)"},
      {{R"(\\server\share\)"}, R"(\\server\share\)"},
      {{"진료 실", "환자"}, R"("진료 실" 환자)"},
      {{R"(C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe)",
        "--app=http://127.0.0.1:8300/web/"},
       R"("C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe" --app=http://127.0.0.1:8300/web/)"},
  };
  for (const Case& c : cases) {
    // Prints the argument vector, since the loop gives no other sign of which case failed.
    EXPECT_EQ(windows_command_line(c.argv), c.line) << testing::PrintToString(c.argv);
  }
}

}  // namespace
}  // namespace kestova::platform
