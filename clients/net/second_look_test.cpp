#include "net/second_look.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestova::net {
namespace {

using namespace std::chrono_literals;
using platform::NeighbourState;
using platform::NeighbourTable;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Time = SecondLook::Time;

// Candidates 10.0.0.1 to 10.0.0.6, on a clock that starts at the sweep.
constexpr std::uint32_t HOST = 0x0A000000;
const Time T0{};

NeighbourTable table(std::initializer_list<std::pair<int, NeighbourState>> entries) {
  NeighbourTable made;
  for (const auto& [host, state] : entries) made.entries.push_back({HOST + host, state});
  return made;  // the OS asks ARP again after a second
}

SecondLook swept(std::initializer_list<Answer> answers, LookBounds bounds = {}) {
  std::vector<std::uint32_t> hosts;
  for (std::uint32_t i = 1; i <= answers.size(); ++i) hosts.push_back(HOST + i);
  SecondLook look(hosts, bounds);
  std::size_t index = 0;
  for (const Answer answer : answers) look.answered(index++, T0, answer);
  return look;
}

TEST(SecondLook, RightAfterTheSweepTriesAgainOnlySilentHostsThatAnsweredArp) {
  SecondLook look = swept({Answer::open, Answer::refused, Answer::silent, Answer::silent,
                           Answer::silent, Answer::silent});
  // .3 answered ARP; .4 has an ARP request under way; the OS gave up on .5; .6 has no entry
  // (a link without ARP). .1 and .2 answered the connect, whatever the table says of them.
  const NeighbourTable now = table({{1, NeighbourState::resolved},
                                    {2, NeighbourState::resolved},
                                    {3, NeighbourState::resolved},
                                    {4, NeighbourState::pending},
                                    {5, NeighbourState::failed}});
  const SecondLook::Step step = look.look(T0 + 400ms, now, true, T0 + 2s);
  EXPECT_THAT(step.attempt, ElementsAre(2));
  EXPECT_TRUE(look.busy());
  ASSERT_TRUE(step.look_again);  // for .4's ARP
  EXPECT_EQ(*step.look_again, T0 + 425ms);

  // A look in the meantime starts nothing twice.
  EXPECT_THAT(look.look(T0 + 425ms, now, true, T0 + 2s).attempt, IsEmpty());
}

TEST(SecondLook, AHostThatAnsweredArpButNotTheConnectCostsABoundedNumberOfAttempts) {
  struct Case {
    bool searching;
    int attempts;  // after the sweep's
  };
  for (const Case c : {Case{true, 3}, Case{false, 1}}) {
    SecondLook look = swept({Answer::silent});
    const NeighbourTable there = table({{1, NeighbourState::resolved}});
    Time now = T0 + 400ms;
    int attempts = 0;
    for (int round = 0; round < 5; ++round, now += 400ms) {
      const SecondLook::Step step = look.look(now, there, c.searching, T0 + 2s);
      if (step.attempt.empty()) break;
      ++attempts;
      look.answered(0, now, Answer::silent);  // a firewall that drops the port, say
    }
    EXPECT_EQ(attempts, c.attempts) << c.searching;
    EXPECT_FALSE(look.busy());
  }
  // Past the time that pending ARP is awaited, a further attempt is not begun.
  SecondLook late = swept({Answer::silent});
  const NeighbourTable there = table({{1, NeighbourState::resolved}});
  EXPECT_THAT(late.look(T0 + 400ms, there, true, T0 + 500ms).attempt, ElementsAre(0));
  late.answered(0, T0 + 400ms, Answer::silent);
  EXPECT_THAT(late.look(T0 + 800ms, there, true, T0 + 500ms).attempt, IsEmpty());
}

TEST(SecondLook, AHostWithArpUnderWayIsTriedWhenTheOsGetsItsAnswer) {
  SecondLook look = swept({Answer::silent, Answer::silent});
  const NeighbourTable asking = table({{1, NeighbourState::pending}, {2, NeighbourState::pending}});
  // The OS asks again at 1 s after the sweep's attempt; its answer is looked for until 1.15 s.
  for (Time now = T0 + 400ms; now < T0 + 1000ms; now += 25ms) {
    const SecondLook::Step step = look.look(now, asking, true, T0 + 1500ms);
    EXPECT_THAT(step.attempt, IsEmpty());
    ASSERT_TRUE(step.look_again);
  }
  // .1's answer came; .2 stays unanswered and is given up after its last chance.
  const NeighbourTable answered =
      table({{1, NeighbourState::resolved}, {2, NeighbourState::pending}});
  EXPECT_THAT(look.look(T0 + 1010ms, answered, true, T0 + 1500ms).attempt, ElementsAre(0));
  look.answered(0, T0 + 1010ms, Answer::open);
  EXPECT_TRUE(look.look(T0 + 1150ms, answered, true, T0 + 1500ms).look_again);
  const SecondLook::Step last = look.look(T0 + 1160ms, answered, true, T0 + 1500ms);
  EXPECT_THAT(last.attempt, IsEmpty());
  EXPECT_FALSE(last.look_again);
}

TEST(SecondLook, PendingArpIsAwaitedOnlyWhileSearchingAndWithinTheWait) {
  const NeighbourTable asking = table({{1, NeighbourState::pending}});
  struct Case {
    bool searching;
    Time wait_until;
    std::chrono::milliseconds retransmit;
    bool waits;
  };
  const Case cases[] = {
      {true, T0 + 1150ms, 1000ms, true},   // the next request's answer just fits
      {true, T0 + 1149ms, 1000ms, false},  // it does not
      {false, T0 + 5s, 1000ms, false},     // a server was found: nothing is awaited
      {true, T0 + 1150ms, 3000ms, false},  // this OS asks again only after 3 s
      {true, T0 + 2500ms, 1000ms, true},
  };
  for (const Case& c : cases) {
    SecondLook look = swept({Answer::silent});
    NeighbourTable slow = asking;
    slow.retransmit = c.retransmit;
    EXPECT_EQ(look.look(T0 + 400ms, slow, c.searching, c.wait_until).look_again.has_value(),
              c.waits)
        << c.searching << " " << c.retransmit.count();
  }
  // With two requests inside the wait, the host is awaited until the later one's answer.
  SecondLook look = swept({Answer::silent});
  EXPECT_TRUE(look.look(T0 + 2140ms, asking, true, T0 + 2500ms).look_again);
  EXPECT_FALSE(look.look(T0 + 2160ms, asking, true, T0 + 2500ms).look_again);
}

TEST(SecondLook, WithoutATableNothingIsTriedAgain) {
  SecondLook look = swept({Answer::silent});
  const SecondLook::Step step = look.look(T0 + 400ms, std::nullopt, true, T0 + 2s);
  EXPECT_THAT(step.attempt, IsEmpty());
  EXPECT_FALSE(step.look_again);
}

}  // namespace
}  // namespace kestova::net
