#include "platform/capture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "common/utf8.h"
#include "platform/env.h"
#include "tests/support/scoped_env.h"

namespace kestova::platform {
namespace {

using std::chrono::milliseconds;

constexpr const char* HANDLE_VARIABLE = "KESTOVA_CAPTURE_HANDLE";
constexpr milliseconds CHILD_LIMIT{20000};

// An inheritable handle of ours that the child must not get; closed at the end of the test.
class StrayHandle {
 public:
#ifdef _WIN32
  StrayHandle() {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    handle_ = CreateEventW(&attributes, TRUE, FALSE, nullptr);
  }
  ~StrayHandle() {
    CloseHandle(handle_);
  }
  std::string value() const {
    return std::to_string(reinterpret_cast<std::uintptr_t>(handle_));
  }

 private:
  HANDLE handle_;
#else
  StrayHandle() : fd_(::open("/dev/null", O_RDONLY)) {}
  ~StrayHandle() {
    ::close(fd_);
  }
  std::string value() const {
    return std::to_string(fd_);
  }

 private:
  int fd_;
#endif
};

bool handle_is_open(const std::string& value) {
#ifdef _WIN32
  DWORD flags = 0;
  return GetHandleInformation(reinterpret_cast<HANDLE>(std::strtoull(value.c_str(), nullptr, 10)),
                              &flags);
#else
  return ::fcntl(std::atoi(value.c_str()), F_GETFD) != -1;
#endif
}

// This test program started again, running one of the child cases below and nothing else.
std::vector<std::string> child(const std::string& name) {
  return {common::utf8_from_path(program_path()), "--gtest_also_run_disabled_tests",
          "--gtest_filter=CaptureChild.DISABLED_" + name};
}

TEST(CaptureChild, DISABLED_Talks) {
  std::cout << "out-marker" << std::endl;
  std::cerr << std::string(300000, 'e') << std::endl;  // more than a pipe holds: must be drained
  std::cout << "end-marker" << std::endl;
  const std::optional<std::string> stray = get_env(HANDLE_VARIABLE);
  if (stray) std::cout << (handle_is_open(*stray) ? "stray-open" : "stray-closed") << std::endl;
}

TEST(CaptureChild, DISABLED_Hangs) {
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(Capture, GivesStandardOutputDropsStandardErrorAndPassesNoOtherHandle) {
  const StrayHandle stray;
  const support::ScopedEnv variable(HANDLE_VARIABLE, stray.value());
  ASSERT_TRUE(handle_is_open(stray.value()));
  const std::optional<std::string> output = run_captured(child("Talks"), CHILD_LIMIT);
  ASSERT_TRUE(output.has_value());
  EXPECT_NE(output->find("out-marker"), std::string::npos) << *output;
  EXPECT_NE(output->find("end-marker"), std::string::npos) << *output;
  EXPECT_NE(output->find("stray-closed"), std::string::npos) << *output;
  EXPECT_EQ(output->find("eee"), std::string::npos);
}

TEST(Capture, EndsAChildThatOutlivesTheLimit) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_captured(child("Hangs"), milliseconds(1000)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(Capture, AProgramThatCanNotStartGivesNothing) {
  const std::string missing =
      common::utf8_from_path(program_path().parent_path() / "kestova-no-such-program");
  EXPECT_EQ(run_captured({missing}, CHILD_LIMIT), std::nullopt);
  EXPECT_EQ(run_captured({}, CHILD_LIMIT), std::nullopt);
}

}  // namespace
}  // namespace kestova::platform
