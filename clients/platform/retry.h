// Waiting, briefly and within a bound, for a file that another program holds for a moment: a
// scanner or a backup tool that has just opened it, or another launcher in the middle of its save.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace kestova::platform {

/// The longest that one task waits for refused attempts, in all.
inline constexpr std::chrono::milliseconds REFUSAL_BOUND{1000};

/// What one attempt of an operation came to: finished (well or not), or refused by another
/// program's share mode or lock and worth trying again.
enum class Attempt { done, refused };

/// The waiting of one task (a save, the end of a run's log). Every operation of the task that is
/// refused tries again after a pause that grows from 2 ms to 100 ms, until the bound has passed
/// since the task's first refusal. Once the bound has run out, it stays out: a holder that
/// outlasted it once is not waited for again, and every later attempt is the only one. With a bound
/// of 0 every attempt is the only one.
class Patience {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  explicit Patience(std::chrono::milliseconds bound = REFUSAL_BOUND, Clock clock = {},
                    Sleep sleep = {});

  /// Calls `attempt` until it is done; false when it was still refused once the bound ran out.
  bool retry(const std::function<Attempt()>& attempt);

 private:
  std::chrono::milliseconds bound_;
  Clock clock_;
  Sleep sleep_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::chrono::milliseconds pause_;
  bool ran_out_ = false;
};

}  // namespace kestova::platform
