#include "platform/retry.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace kestova::platform {
namespace {

using std::chrono::milliseconds;

// A scanner lets go within milliseconds, another launcher's save within a few; the pauses grow so
// that a longer hold costs few attempts.
constexpr milliseconds FIRST_PAUSE{2};
constexpr milliseconds LONGEST_PAUSE{100};

}  // namespace

Patience::Patience(milliseconds bound, Clock clock, Sleep sleep)
    : bound_(bound),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })),
      sleep_(sleep ? std::move(sleep)
                   : Sleep([](milliseconds d) { std::this_thread::sleep_for(d); })),
      pause_(FIRST_PAUSE) {}

bool Patience::retry(const std::function<Attempt()>& attempt) {
  for (;;) {
    if (attempt() == Attempt::done) return true;
    if (ran_out_) return false;
    const auto now = clock_();
    if (!deadline_) deadline_ = now + bound_;
    if (now >= *deadline_) {
      ran_out_ = true;
      return false;
    }
    // The last pause ends at the bound, where one more attempt decides.
    sleep_(std::min(pause_, std::chrono::ceil<milliseconds>(*deadline_ - now)));
    pause_ = std::min(pause_ * 2, LONGEST_PAUSE);
  }
}

}  // namespace kestova::platform
