#include "platform/interfaces.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestova::platform {
namespace {

#ifdef _WIN32
TEST(Interfaces, WindowsAsksPowerShellFromTheSystemFolder) {
  EXPECT_EQ(ipv4_interfaces(), std::nullopt);
  const std::string program = powershell_program();
  EXPECT_TRUE(program.ends_with("\\WindowsPowerShell\\v1.0\\powershell.exe")) << program;
  EXPECT_EQ(program.find(':'), 1u) << program;
}
#else
// Loopback is always up; its /8 shows that the prefix comes from the netmask.
TEST(Interfaces, ListsLoopbackWithItsPrefix) {
  const auto interfaces = ipv4_interfaces();
  ASSERT_TRUE(interfaces.has_value());
  EXPECT_THAT(*interfaces, ::testing::Contains(std::pair<std::string, int>("127.0.0.1", 8)));
}
#endif

}  // namespace
}  // namespace kestova::platform
