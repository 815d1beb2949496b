// The window that shows a start's search while it runs: when it comes up, and what it says about
// the saved server's probe and the scan.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "launcher/options.h"
#include "launcher/resolution.h"
#include "platform/progress_window.h"

namespace kestova::launcher {

/// A start that answers within this time of the program's start shows no window at all.
inline constexpr std::chrono::milliseconds PROGRESS_DELAY{500};

/// Whether this run is one whose search may show the window: a normal start that opens a window.
bool shows_progress(const Options& options);

/// What the window says. `tried` is the saved text that `resolve` probes first ("" when it probes
/// none: nothing saved, or --setup); `saved_gone` that it did not answer; `scan` where the scan is.
platform::ProgressContent progress_content(const std::string& tried, bool saved_gone,
                                           const net::ScanProgress::Counts& scan);

/// A count as the window writes it: 2044 is "2,044".
std::string count_text(int count);

/// The window of one normal start, from before the saved server's probe until the start opens
/// what it found; `watch()` goes to `resolve`.
class SearchProgress {
 public:
  explicit SearchProgress(std::string tried);

  ResolveProgress& watch() { return *progress_; }
  /// Just before the app window, the browser or the connection screen opens, and at the run's end.
  void close() { window_.close(); }

 private:
  std::shared_ptr<ResolveProgress> progress_;  // shared with the window's thread
  platform::ProgressWindow window_;
};

}  // namespace kestova::launcher
