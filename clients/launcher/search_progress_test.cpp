/*
 * Feeds hand-made scan counts and options to the functions behind the search window, without
 * opening a window or running a scan. One table covers the text and bar of single moments, and a
 * second test walks through a scan in order to check the bar across the change of phase.
 */
#include "launcher/search_progress.h"

#include <gtest/gtest.h>

namespace kestova::launcher {
namespace {

using Counts = net::ScanProgress::Counts;
using net::ScanProgress;

TEST(SearchProgress, WhatTheWindowSaysInEachSituation) {
  const char* saved = "192.168.0.13:8300";
  const std::string gone =
      "지난번 서버(192.168.0.13:8300)가 답하지 않아, 같은 공유기에서 서버를 찾고 있어요…";
  const std::string searching = "같은 공유기에서 서버를 찾고 있어요…";
  const std::string wait = "잠시만 기다려 주세요.";
  struct Case {
    const char* situation;
    std::string tried;
    bool saved_gone;
    Counts scan;
    platform::ProgressContent expected;
  };
  // Scan counts are given as phase, done, total, while the sentences name the total first. The
  // connects fill 750 of 1000 steps and the health requests the other 250, rounded down: 512 of
  // 1022 gives 750 * 512 / 1022 = 375, and 1 of 3 gives 750 + 250 / 3 = 833. A total of 0 means an
  // empty bar during the connects but a full one in the health phase, where it says that no port
  // was open.
  const Case cases[] = {
      {"the saved server is probed",
       saved,
       false,
       {},
       {"지난번 서버(192.168.0.13:8300)에 연결하고 있어요…", wait, 0, 0}},
      {"it did not answer; the scan has no figure yet", saved, true, {}, {gone, wait, 0, 0}},
      {"nothing saved (or --setup): straight to the scan", "", false, {}, {searching, wait, 0, 0}},
      {"the connects of a /22",
       saved,
       true,
       {ScanProgress::CONNECTS, 512, 1022},
       {gone, "1,022곳 가운데 512곳을 살펴봤어요.", 375, 1000}},
      {"the connects of two /22s, all ended",
       "",
       false,
       {ScanProgress::CONNECTS, 2044, 2044},
       {searching, "2,044곳 가운데 2,044곳을 살펴봤어요.", 750, 1000}},
      {"the open ports asked",
       "",
       false,
       {ScanProgress::HEALTH, 1, 3},
       {searching, "문이 열린 3곳 가운데 1곳에 케스토바 서버인지 물어봤어요.", 833, 1000}},
      {"no port open: the scan is about to end",
       "",
       false,
       {ScanProgress::HEALTH, 0, 0},
       {searching, wait, 1000, 1000}},
      {"no network to scan", "", false, {ScanProgress::CONNECTS, 0, 0}, {searching, wait, 0, 0}},
  };
  for (const Case& c : cases) {
    const platform::ProgressContent got = progress_content(c.tried, c.saved_gone, c.scan);
    EXPECT_EQ(got.headline, c.expected.headline) << c.situation;
    EXPECT_EQ(got.detail, c.expected.detail) << c.situation;
    EXPECT_EQ(got.done, c.expected.done) << c.situation;
    EXPECT_EQ(got.total, c.expected.total) << c.situation;
  }
}

// Through a whole scan the bar never moves back: the end of the connects is not the full bar
// that the health requests would start again from empty.
TEST(SearchProgress, TheBarOnlyMovesForwardThroughTheScan) {
  // The positions are 0, 0, 750, 750, 875 and 1000. The first connect of 1022 is less than one
  // step, and the health phase starts just where the connects ended, so equal neighbours are
  // allowed below.
  const Counts steps[] = {{ScanProgress::CONNECTS, 0, 1022},    {ScanProgress::CONNECTS, 1, 1022},
                          {ScanProgress::CONNECTS, 1022, 1022}, {ScanProgress::HEALTH, 0, 2},
                          {ScanProgress::HEALTH, 1, 2},         {ScanProgress::HEALTH, 2, 2}};
  int last = -1;
  for (const Counts& step : steps) {
    const platform::ProgressContent content = progress_content("", false, step);
    // A total of 0 would make the division below fail, so the test stops here in that case.
    ASSERT_GT(content.total, 0);
    const int position = content.done * 1000 / content.total;
    EXPECT_GE(position, last) << "phase " << step.phase << ", " << step.done << " of "
                              << step.total;
    last = position;
  }
  EXPECT_EQ(last, 1000);
}

TEST(SearchProgress, CountsWithThousandsSeparators) {
  // Groups of three are counted from the right: 254 gets no comma, 1000 is the shortest that does,
  // and 1234567 needs two.
  const std::pair<int, const char*> cases[] = {
      {0, "0"}, {7, "7"}, {254, "254"}, {1000, "1,000"}, {2044, "2,044"}, {1234567, "1,234,567"}};
  for (const auto& [count, text] : cases) EXPECT_EQ(count_text(count), text);
}

// Each option is set alone, so each of the three that hide the window must do so by itself. Setup
// still searches and shows it.
TEST(SearchProgress, OnlyStartsThatOpenAWindowShowIt) {
  const Options normal;
  Options dry_run;
  dry_run.dry_run = true;
  Options scan_only;
  scan_only.scan_only = true;
  Options version;
  version.version = true;
  Options setup;
  setup.setup = true;
  EXPECT_TRUE(shows_progress(normal));
  EXPECT_TRUE(shows_progress(setup));
  EXPECT_FALSE(shows_progress(dry_run));
  EXPECT_FALSE(shows_progress(scan_only));
  EXPECT_FALSE(shows_progress(version));
}

}  // namespace
}  // namespace kestova::launcher
