/*
 * Runs open_window with empty launcher and opener arguments, so real processes are started, and
 * judges them by the argument list that each script writes to a record file. One test goes through
 * three outcomes in order: Edge starts, nothing starts, then the browser takes over. The second
 * must come before xdg-open is written into the bin folder, as only its absence there gives
 * OPENED_NONE.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fake_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "window/window.h"

namespace kestova::window {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr const char* URL = "http://127.0.0.1:8300/web/";

// The platform's own launchers, with scripts in place of Edge and of xdg-open, which is looked
// for only on a PATH that holds nothing else.
TEST(WindowPosix, StartsEdgeDetachedOrFallsBackToTheDefaultBrowser) {
  const support::TempDir dir;
  const fs::path edge = dir.path() / "msedge";
  const fs::path edge_record = dir.path() / "edge-record";
  support::write_program(edge, support::record_arguments(edge_record));
  const fs::path unstartable = dir.path() / "not-a-program";
  support::write_program(unstartable, "exit 0\n");
  // Without the execute bit the file still exists, so find_edge accepts it and the failure comes
  // from starting it.
  fs::permissions(unstartable, fs::perms::owner_read | fs::perms::owner_write);
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  const fs::path browser_record = dir.path() / "browser-record";
  const support::ScopedEnv path("PATH", bin.string());

  // Bars split the extras and empty pieces vanish, so two arguments remain: --a and b c.
  const platform::EnvMap started{{"KESTOVA_EDGE", edge.string()},
                                 {"KESTOVA_EDGE_EXTRA", "|--a||b c|"}};
  EXPECT_EQ(open_window(URL, {}, {}, &started), OPENED_EDGE);
  EXPECT_EQ(support::wait_for_file(edge_record, milliseconds(10000)),
            edge.string() + "\n--a\nb c\n--app=" + URL + "\n");

  const platform::EnvMap refused{{"KESTOVA_EDGE", unstartable.string()}};
  EXPECT_EQ(open_window(URL, {}, {}, &refused), OPENED_NONE);
  support::write_program(bin / "xdg-open", support::record_arguments(browser_record));
  EXPECT_EQ(open_window(URL, {}, {}, &refused), OPENED_BROWSER);
  EXPECT_EQ(support::wait_for_file(browser_record, milliseconds(0)),
            (bin / "xdg-open").string() + "\n" + URL + "\n");
}

}  // namespace
}  // namespace kestova::window
