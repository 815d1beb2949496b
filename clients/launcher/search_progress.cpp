#include "launcher/search_progress.h"

#include <algorithm>

#include "common/text_fill.h"

namespace kestova::launcher {
namespace {

constexpr const char* TITLE = "케스토바";
constexpr const char* CONNECTING_SAVED = "지난번 서버(%s)에 연결하고 있어요…";
constexpr const char* SAVED_GONE_SEARCHING =
    "지난번 서버(%s)가 답하지 않아, 같은 공유기에서 서버를 찾고 있어요…";
constexpr const char* SEARCHING = "같은 공유기에서 서버를 찾고 있어요…";
constexpr const char* PLEASE_WAIT = "잠시만 기다려 주세요.";
constexpr const char* PLACES_LOOKED_AT = "%s곳 가운데 %s곳을 살펴봤어요.";
constexpr const char* OPEN_PLACES_ASKED =
    "문이 열린 %s곳 가운데 %s곳에 케스토바 서버인지 물어봤어요.";

// One bar for the whole scan, so that it only moves forward: its connects fill the first three
// quarters, the health requests of the open ports the last.
constexpr int BAR_STEPS = 1000;
constexpr int CONNECTS_STEPS = 750;

}  // namespace

bool shows_progress(const Options& options) {
  return !options.version && !options.scan_only && !options.dry_run;
}

std::string count_text(int count) {
  const std::string digits = std::to_string(std::max(count, 0));
  std::string text;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    if (at > 0 && (digits.size() - at) % 3 == 0) text += ',';
    text += digits[at];
  }
  return text;
}

platform::ProgressContent progress_content(const std::string& tried, bool saved_gone,
                                           const net::ScanProgress::Counts& scan) {
  const bool probing_saved = !tried.empty() && !saved_gone;
  platform::ProgressContent content;
  if (probing_saved) {
    content.headline = common::fill(CONNECTING_SAVED, {tried});
    content.detail = PLEASE_WAIT;
    return content;
  }
  content.headline = tried.empty() ? SEARCHING : common::fill(SAVED_GONE_SEARCHING, {tried});
  content.detail = PLEASE_WAIT;
  // The phase's share of the bar, from `first` to `last` of its steps.
  const auto counted = [&](const char* text, int first, int last) {
    content.detail = common::fill(text, {count_text(scan.total), count_text(scan.done)});
    content.done = first + static_cast<int>(static_cast<long long>(last - first) * scan.done /
                                            std::max(scan.total, 1));
    content.total = BAR_STEPS;
  };
  if (scan.phase == net::ScanProgress::CONNECTS && scan.total > 0)
    counted(PLACES_LOOKED_AT, 0, CONNECTS_STEPS);
  if (scan.phase == net::ScanProgress::HEALTH) {
    if (scan.total > 0) {
      counted(OPEN_PLACES_ASKED, CONNECTS_STEPS, BAR_STEPS);
    } else {  // no port was open: the scan is about to end
      content.done = content.total = BAR_STEPS;
    }
  }
  return content;
}

SearchProgress::SearchProgress(std::string tried)
    : progress_(std::make_shared<ResolveProgress>()),
      window_(TITLE, PROGRESS_DELAY, [progress = progress_, tried = std::move(tried)] {
        return progress_content(tried, progress->saved_gone, progress->scan.read());
      }) {}

}  // namespace kestova::launcher
