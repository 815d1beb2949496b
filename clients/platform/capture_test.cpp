/*
 * Checks run_captured() by having this test program start itself: the disabled CaptureChild cases
 * are the child's side, the Capture cases the parent's. The parent opens a stray handle and passes
 * its number and name through an environment variable; the child compares the two and prints its
 * finding, which comes back in the captured output. A hanging child and a program that does not
 * exist cover the failures.
 */
#include "platform/capture.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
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

// An inheritable handle of ours that the child must not get, given to it as "NUMBER NAME": the
// number alone could name a handle of the child's own, the name tells them apart.
#ifdef _WIN32
class StrayHandle {
 public:
  StrayHandle() {
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
    const std::wstring name = L"kestova-capture-test-" + std::to_wstring(GetCurrentProcessId());
    // Manual reset and unsignalled at first: stray_is_here() relies on a wait that times out
    // before SetEvent and succeeds after it.
    handle_ = CreateEventW(&attributes, TRUE, FALSE, name.c_str());
    value_ = std::to_string(reinterpret_cast<std::uintptr_t>(handle_)) + " " + win32::narrow(name);
  }
  ~StrayHandle() { CloseHandle(handle_); }
  const std::string& value() const { return value_; }

 private:
  HANDLE handle_;
  std::string value_;
};

// Setting the named event shows through the numbered handle only if both are the same event.
bool stray_is_here(const std::string& number, const std::string& name) {
  const auto stray = reinterpret_cast<HANDLE>(std::strtoull(number.c_str(), nullptr, 10));
  if (WaitForSingleObject(stray, 0) != WAIT_TIMEOUT) return false;
  const HANDLE named = OpenEventW(EVENT_MODIFY_STATE, FALSE, win32::widen(name).c_str());
  SetEvent(named);
  CloseHandle(named);
  return WaitForSingleObject(stray, 0) == WAIT_OBJECT_0;
}
#else
class StrayHandle {
 public:
  // Opened without O_CLOEXEC, so a plain exec would pass it on and the test can tell whether
  // run_captured() closes it.
  StrayHandle() : fd_(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY)) {
    value_ = std::to_string(fd_) + " " + dir_.path().string();
  }
  ~StrayHandle() { ::close(fd_); }
  const std::string& value() const { return value_; }

 private:
  // Declared before fd_, whose initialiser opens this directory.
  support::TempDir dir_;
  int fd_;
  std::string value_;
};

bool stray_is_here(const std::string& number, const std::string& name) {
  struct stat by_number = {};
  struct stat by_name = {};
  // Device and inode together identify a file, so a number reused for something else in the child
  // does not match.
  return ::fstat(std::atoi(number.c_str()), &by_number) == 0 &&
         ::stat(name.c_str(), &by_name) == 0 && by_number.st_dev == by_name.st_dev &&
         by_number.st_ino == by_name.st_ino;
}
#endif

// This test program started again, running one of the child cases below and nothing else.
std::vector<std::string> child(const std::string& name) {
  // The DISABLED_ prefix keeps the child cases out of ordinary runs; the first flag lets them run
  // here.
  return {common::utf8_from_path(program_path()), "--gtest_also_run_disabled_tests",
          "--gtest_filter=CaptureChild.DISABLED_" + name};
}

TEST(CaptureChild, DISABLED_Talks) {
  std::cout << "out-marker" << std::endl;
  std::cerr << std::string(300000, 'e') << std::endl;  // more than a pipe holds: must be drained
  // Reached only if the parent kept reading standard error; otherwise the write above would block.
  std::cout << "end-marker" << std::endl;
  const std::optional<std::string> stray = get_env(HANDLE_VARIABLE);
  if (stray) {
    // The number holds no blank, so splitting at the first one leaves blanks in a path intact.
    const std::size_t blank = stray->find(' ');
    const bool here = stray_is_here(stray->substr(0, blank), stray->substr(blank + 1));
    std::cout << (here ? "stray-open" : "stray-closed") << std::endl;
  }
}

TEST(CaptureChild, DISABLED_Hangs) {
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(Capture, GivesStandardOutputDropsStandardErrorAndPassesNoOtherHandle) {
  const StrayHandle stray;
  const support::ScopedEnv variable(HANDLE_VARIABLE, stray.value());
  const std::optional<std::string> output = run_captured(child("Talks"), CHILD_LIMIT);
  ASSERT_TRUE(output.has_value());
  EXPECT_NE(output->find("out-marker"), std::string::npos) << *output;
  EXPECT_NE(output->find("end-marker"), std::string::npos) << *output;
  // Asks for the positive finding, so a child that never saw the variable fails the test too.
  EXPECT_NE(output->find("stray-closed"), std::string::npos) << *output;
  EXPECT_EQ(output->find("eee"), std::string::npos);
}

TEST(Capture, EndsAChildThatOutlivesTheLimit) {
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run_captured(child("Hangs"), milliseconds(1000)), std::nullopt);
  // Far below the child's 60 s sleep, so passing shows that it was ended and not waited out.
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
