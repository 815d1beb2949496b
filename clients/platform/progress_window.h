// A small window of the program's own that shows how a long piece of work goes, on a thread and a
// message loop of its own, so that the work never waits for it. One implementation per OS:
// progress_window_win32.cpp shows it; progress_window_posix.cpp shows nothing (no window toolkit).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kestova::platform {

/// What the window shows.
struct ProgressContent {
  std::string headline;  // what is happening
  std::string detail;    // how far it has come; may be empty
  int done = 0;          // the bar: done of total; while total is 0 no figure is known, and the
  int total = 0;         // bar only shows that something is going on

  bool operator==(const ProgressContent&) const = default;
};

/// Called on the window's thread, every 100 ms while it shows; it must stay callable for as long
/// as it is held, also after `close` gave up waiting (let it own what it reads).
using ProgressSource = std::function<ProgressContent()>;

class ProgressWindow {
 public:
  /// Shows a window titled `title` with the program's icon once `delay` has passed since the
  /// process started, unless `close` came first; where no window can be made the work goes on
  /// without one. Never blocks.
  ProgressWindow(const std::string& title, std::chrono::milliseconds delay, ProgressSource source);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  /// Takes the window down for good. When it is showing, waits until it is no longer shown (at
  /// most 200 ms), so that it is never seen beside what opens next, but not for the end of its
  /// thread; otherwise returns at once. Idempotent.
  void close();

  struct State;  // the implementation's, shared with the window's thread

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kestova::platform
