#include "platform/interfaces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestova::platform {
namespace {

// Loopback is always up and never routes the default: its /8 shows that the prefix is read.
TEST(Interfaces, ListsLoopbackWithItsPrefix) {
  const auto interfaces = ipv4_interfaces();
  ASSERT_TRUE(interfaces.has_value());
  EXPECT_THAT(*interfaces, ::testing::Contains(Ipv4Interface{"127.0.0.1", 8, false}));
}

#ifdef _WIN32
TEST(Interfaces, WindowsPowerShellComesFromTheSystemFolder) {
  const std::string program = powershell_program();
  EXPECT_TRUE(program.ends_with("\\WindowsPowerShell\\v1.0\\powershell.exe")) << program;
  EXPECT_EQ(program.find(':'), 1u) << program;
}
#endif

}  // namespace
}  // namespace kestova::platform
