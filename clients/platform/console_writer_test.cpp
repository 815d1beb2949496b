/*
 * Tests how ConsoleWriter picks a target, using a pretend process in place of the OS calls. Each
 * test sets the process's handles, writes through the writer it builds, and compares the recorded
 * writes and the number of parent console opens with what it expects.
 */
#include "platform/console_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestova::platform {
namespace {

// Handles of a pretend process: its own standard handles and the parent's console.
char console_out, console_err, redirected_file, parent_console_handle;

struct Write {
  ConsoleWriter::Handle handle;
  bool as_console;
  std::string text;
  // Lets whole vectors of writes be compared, so order, handle, kind of write and text must all
  // match.
  bool operator==(const Write&) const = default;
};

// By default there are no standard handles but there is a parent console; tests change the fields
// they need before writing.
struct FakeProcess {
  ConsoleWriter::Handle out = nullptr;
  ConsoleWriter::Handle err = nullptr;
  ConsoleWriter::Handle parent = &parent_console_handle;
  int parent_opens = 0;
  std::vector<Write> writes;

  // The substitutes capture this process by pointer, so it must stay in place and outlive the
  // writer. Every handle except redirected_file counts as a console.
  ConsoleWriter writer() {
    return ConsoleWriter({
        [this](StandardStream stream) { return stream == StandardStream::output ? out : err; },
        [this] {
          ++parent_opens;
          return parent;
        },
        [](ConsoleWriter::Handle handle) { return handle != &redirected_file; },
        [this](ConsoleWriter::Handle h, std::string_view t) {
          writes.push_back({h, true, {t.begin(), t.end()}});
        },
        [this](ConsoleWriter::Handle h, std::string_view t) {
          writes.push_back({h, false, {t.begin(), t.end()}});
        },
    });
  }
};

// Text outside ASCII, recorded as the UTF-8 bytes that the writer passes on; conversion to UTF-16
// is left to the real console call.
constexpr const char* HELP = "사용법: 케스토바\n";
constexpr const char* USAGE_ERROR = "케스토바: 오류\n";

TEST(ConsoleWriter, ConsoleTextForConsolesAndBytesForRedirectedHandles) {
  struct Case {
    const char* what;
    ConsoleWriter::Handle out, err;
    std::vector<Write> expected;
  };
  const Case cases[] = {
      {"both on a console",
       &console_out,
       &console_err,
       {{&console_out, true, HELP}, {&console_err, true, USAGE_ERROR}}},
      {"output redirected to a file",
       &redirected_file,
       &console_err,
       {{&redirected_file, false, HELP}, {&console_err, true, USAGE_ERROR}}},
      {"no error handle",
       &redirected_file,
       nullptr,
       {{&redirected_file, false, HELP}, {&parent_console_handle, true, USAGE_ERROR}}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh process and writer, because a writer keeps the targets it chose on
    // its first writes.
    FakeProcess process;
    process.out = c.out;
    process.err = c.err;
    ConsoleWriter writer = process.writer();
    writer.write(StandardStream::output, HELP);
    writer.write(StandardStream::error, USAGE_ERROR);
    EXPECT_EQ(process.writes, c.expected) << c.what;
  }
}

// The case of a GUI program started from a console: the parent's console serves both streams
// through one handle, opened once.
TEST(ConsoleWriter, WithoutStandardHandlesOpensTheParentsConsoleOnce) {
  FakeProcess process;
  ConsoleWriter writer = process.writer();
  writer.write(StandardStream::output, HELP);
  writer.write(StandardStream::error, USAGE_ERROR);
  writer.write(StandardStream::output, HELP);
  // The first write opens the console, the second stream reuses the cached parent target, and the
  // third write reuses the target already chosen for output.
  EXPECT_EQ(process.parent_opens, 1);
  const std::vector<Write> expected = {{&parent_console_handle, true, HELP},
                                       {&parent_console_handle, true, USAGE_ERROR},
                                       {&parent_console_handle, true, HELP}};
  EXPECT_EQ(process.writes, expected);
}

TEST(ConsoleWriter, WithoutAnyConsoleDropsTheTextAndStopsLooking) {
  FakeProcess process;
  process.parent = nullptr;
  ConsoleWriter writer = process.writer();
  writer.write(StandardStream::output, HELP);
  writer.write(StandardStream::error, USAGE_ERROR);
  // The failed open on the first write is remembered for both streams, so the write to the error
  // stream does not try again.
  EXPECT_EQ(process.parent_opens, 1);
  EXPECT_TRUE(process.writes.empty());
}

}  // namespace
}  // namespace kestova::platform
