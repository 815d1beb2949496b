/*
 * Checks the waiting of Patience on a simulated clock, so no test really sleeps. FakeTime hands
 * Patience a clock and a sleep that share its `now`. HeldUntil reads the same `now` to decide when
 * to stop refusing, so only the recorded pauses bring a held operation closer to success.
 */
#include "platform/retry.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kestova::platform {
namespace {

using std::chrono::milliseconds;

// A clock that only the sleeps move.
struct FakeTime {
  std::chrono::steady_clock::time_point now{};
  std::vector<milliseconds> pauses;

  // Both callbacks capture `this`, so the FakeTime must stay in place and outlive the Patience
  // made from it.
  Patience patience() {
    return Patience(
        REFUSAL_BOUND, [this] { return now; },
        [this](milliseconds pause) {
          pauses.push_back(pause);
          now += pause;
        });
  }
  milliseconds waited() const { return std::chrono::duration_cast<milliseconds>(now - start); }

  const std::chrono::steady_clock::time_point start{};
};

// An operation refused until the clock reaches `free_at`; counts its attempts.
struct HeldUntil {
  FakeTime& time;
  std::chrono::steady_clock::time_point free_at;
  int attempts = 0;
  Attempt operator()() {
    ++attempts;
    return time.now >= free_at ? Attempt::done : Attempt::refused;
  }
};

TEST(Patience, WaitsWithGrowingPausesUntilTheHolderLetsGo) {
  FakeTime time;
  Patience patience = time.patience();
  HeldUntil held{time, time.start + milliseconds(400)};
  // std::function copies what it is given; std::ref keeps the attempt count in `held` itself.
  EXPECT_TRUE(patience.retry(std::ref(held)));
  // The six doubling pauses sum to 126 ms, then the cap replaces 128 with 100; three of those
  // reach 426 ms, the first wake-up past 400.
  EXPECT_EQ(time.pauses,
            (std::vector<milliseconds>{milliseconds(2), milliseconds(4), milliseconds(8),
                                       milliseconds(16), milliseconds(32), milliseconds(64),
                                       milliseconds(100), milliseconds(100), milliseconds(100)}));
  EXPECT_EQ(held.attempts, 10);
}

TEST(Patience, GivesUpAtTheBoundAndThenNeverWaitsAgain) {
  FakeTime time;
  Patience patience = time.patience();
  HeldUntil forever{time, time.start + milliseconds(100000)};
  EXPECT_FALSE(patience.retry(std::ref(forever)));
  // The last pause is cut to end at the bound, where one last attempt is made.
  EXPECT_EQ(time.waited(), REFUSAL_BOUND);
  const int attempts = forever.attempts;
  EXPECT_FALSE(patience.retry(std::ref(forever)));
  EXPECT_EQ(forever.attempts, attempts + 1);
  EXPECT_EQ(time.waited(), REFUSAL_BOUND);
  // Running out ends the waiting, not the attempts: an operation that is free still succeeds.
  HeldUntil free{time, time.now};
  EXPECT_TRUE(patience.retry(std::ref(free)));
}

TEST(Patience, OneTaskSharesItsBoundAndTheNextGetsAWholeOne) {
  FakeTime time;
  Patience patience = time.patience();
  HeldUntil first{time, time.start + milliseconds(600)};
  EXPECT_TRUE(patience.retry(std::ref(first)));
  // The first wait ends at 626 ms, so this operation has only 374 ms left of the shared bound.
  HeldUntil second{time, time.start + milliseconds(100000)};
  EXPECT_FALSE(patience.retry(std::ref(second)));
  EXPECT_EQ(time.waited(), REFUSAL_BOUND);

  FakeTime later;
  Patience next = later.patience();
  HeldUntil third{later, later.start + milliseconds(900)};
  EXPECT_TRUE(next.retry(std::ref(third)));
}

TEST(Patience, AnAttemptThatIsNotRefusedIsNeverRepeated) {
  FakeTime time;
  Patience patience = time.patience();
  HeldUntil free{time, time.now};
  EXPECT_TRUE(patience.retry(std::ref(free)));
  EXPECT_EQ(free.attempts, 1);
  EXPECT_TRUE(time.pauses.empty());
}

}  // namespace
}  // namespace kestova::platform
