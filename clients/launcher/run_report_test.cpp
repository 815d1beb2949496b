/*
 * Checks the report's exact text, both through a file and directly from `text`, and the error text
 * of writes that can't succeed. The expected text is joined with the platform's line end, so the
 * comparison holds wherever the tests run.
 */
#include "launcher/run_report.h"

#include <gtest/gtest.h>

#include "common/utf8.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace kestova::launcher {
namespace {

const common::BuildIdentity SAMPLE{"0.4.3", "a3f63de", "2026-10-21T14:10:51+09:00", "e81a3789a196",
                                   "0.4.3+a3f63de"};

// The separator goes before each part once `out` has content, so none follows the last part. The
// first part must not be empty, or the second would get no separator.
std::string lines(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* part : parts) out += (out.empty() ? "" : std::string(platform::LINE_END)) + part;
  return out;
}

TEST(RunReport, IdentityReportByteForByte) {
  const support::TempDir dir;
  const std::string file = common::utf8_from_path(dir.path() / "r.json");
  EXPECT_EQ(write_report(RunReport(SAMPLE), file), "");
  EXPECT_EQ(platform::read_file(common::path_from_utf8(file)),
            lines({"{", R"( "version": "0.4.3",)", R"( "build": "a3f63de",)",
                   R"( "built_at": "2026-10-21T14:10:51+09:00",)", R"( "src_sha": "e81a3789a196",)",
                   R"( "tag": "0.4.3+a3f63de")", "}"}));
}

TEST(RunReport, MembersKeepTheirOrderAndNonAscii) {
  RunReport report(SAMPLE);
  report.add("mode", "page");
  report.add("found", nlohmann::ordered_json::array());
  report.add("page", "http://127.0.0.1/…/connect.html");
  report.add("result", nlohmann::ordered_json::object());
  const std::string text = report.text();
  // The match starts at the last identity member, which shows that the added members follow it
  // directly, and that "…" is written as itself and not as an escape.
  EXPECT_NE(
      text.find(lines({R"( "tag": "0.4.3+a3f63de",)", R"( "mode": "page",)", R"( "found": [],)",
                       R"( "page": "http://127.0.0.1/…/connect.html",)", R"( "result": {})", "}"})),
      std::string::npos)
      << text;
}

TEST(RunReport, AFailedWriteGivesTheReason) {
  const support::TempDir dir;
  // The parent folder doesn't exist, and the write must report that instead of creating it.
  EXPECT_NE(
      write_report(RunReport(SAMPLE), common::utf8_from_path(dir.path() / "missing" / "r.json")),
      "");
  // Here the path names a folder, which can't be written as a file.
  EXPECT_NE(write_report(RunReport(SAMPLE), common::utf8_from_path(dir.path())), "");
}

}  // namespace
}  // namespace kestova::launcher
