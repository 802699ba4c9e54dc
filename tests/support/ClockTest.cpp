#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "support/Clock.h"

// The real clock's wait ends on the event itself: a notification wakes it at
// once, whatever the bound. (Were the event missed, the wait would run to its
// bound of a minute and fail.)
TEST(SystemClockWait, EndsWhenTheSignalAnnouncesTheCondition)
{
    WaitSignal signal;
    std::atomic<bool> delivered{false};
    std::thread deliverer([&] {
        delivered = true;
        signal.Notify();
    });
    const uint64_t start = Clock::System().NowMs();
    EXPECT_TRUE(Clock::System().WaitFor(
        signal, [&] { return delivered.load(); }, 60'000, 5));
    deliverer.join();
    EXPECT_LT(Clock::System().NowMs() - start, 60'000u);
}

TEST(SystemClockWait, GivesUpAtItsBound)
{
    WaitSignal signal;
    EXPECT_FALSE(Clock::System().WaitFor(
        signal, [] { return false; }, 1, 5));
    EXPECT_TRUE(Clock::System().WaitFor(
        signal, [] { return true; }, 0, 5))
        << "a condition that holds needs no wait";
}

// Virtual time counts a wait in sleeps of the poll length up to the bound,
// and looks at the condition before every sleep.
TEST(ManualClockWait, CountsTheBoundInPolls)
{
    ManualClock clock;
    WaitSignal signal;
    EXPECT_FALSE(clock.WaitFor(
        signal, [] { return false; }, 15'005, 5));
    EXPECT_EQ(clock.SleepCount(), 3001u);
    EXPECT_EQ(clock.NowMs(), 15'005u);

    int looks = 0;
    EXPECT_TRUE(clock.WaitFor(
        signal, [&] { return ++looks == 3; }, 15'005, 5));
    EXPECT_EQ(clock.SleepCount(), 3001u + 2);
}
