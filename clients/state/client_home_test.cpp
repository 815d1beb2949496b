/*
 * Runs conf_dir over a table of environment maps and compares the folder that each one leads to.
 */
#include "state/client_home.h"

#include <gtest/gtest.h>

#include "common/utf8.h"
#include "platform/env.h"

namespace kestova::state {
namespace {

TEST(ConfDir, FirstRuleThatAppliesWins) {
  // The map can't replace the OS home folder, so the expected fallback is built from the call that
  // conf_dir makes.
  const std::filesystem::path home = platform::home_dir().value_or("") / "Kestova";
  // Only an empty value falls through to the next rule; a single space is used as it is.
  const struct {
    platform::EnvMap env;
    std::filesystem::path expected;
  } cases[] = {
      {{{"KESTOVA_CLIENT_HOME", "/data/진료실"}, {"LOCALAPPDATA", "/local"}},
       common::path_from_utf8("/data/진료실")},
      {{{"KESTOVA_CLIENT_HOME", "rel/dir"}}, "rel/dir"},
      {{{"KESTOVA_CLIENT_HOME", " "}}, " "},
      {{{"KESTOVA_CLIENT_HOME", ""}, {"LOCALAPPDATA", "/local"}},
       std::filesystem::path("/local") / "Kestova"},
      {{{"KESTOVA_CLIENT_HOME", ""}, {"LOCALAPPDATA", ""}}, home},
      {{}, home},
  };
  for (const auto& c : cases) EXPECT_EQ(conf_dir(&c.env), c.expected) << c.expected;
}

}  // namespace
}  // namespace kestova::state
