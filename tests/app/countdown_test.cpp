/*
 * Checks the once-a-second countdown to the next pass and the clock arithmetic around it.
 * Countdown loads its interval on restart(), then each tick() lowers the seconds left and returns
 * Counted, until the tick after zero returns Due. display() shows the time left as HH:MM:SS.
 * PassClock works out the seconds left at start-up from the time of the last pass, tells a sleep
 * from a late tick by the gap between ticks, and takes slept time off the countdown. When the time
 * has run out, it sets overdue and a delay under a minute.
 */
#include "app/countdown.h"
#include "app/pass_clock.h"

#include <gtest/gtest.h>

using korvane::app::Countdown;
using korvane::app::PassClock;
using namespace std::chrono_literals;
using korvane::store::Interval;

namespace {

Countdown started(Interval interval) {
    Countdown countdown;
    // setInterval alone leaves the count as it is, so restart() is what loads it.
    countdown.setInterval(interval);
    countdown.restart();
    return countdown;
}

void tickTimes(Countdown& countdown, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        // A failing ASSERT ends only this helper; the calling test goes on to its own checks.
        ASSERT_EQ(countdown.tick(), Countdown::Tick::Counted) << "tick " << i + 1;
    }
}

} // namespace

struct DisplayCase {
    // Given as {hours, minutes, seconds}; {0, 10, 0} is 600 seconds.
    Interval interval;
    int ticks;
    const char* display;
};

class CountdownDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(CountdownDisplay, ShowsTheTimeLeftAfterTicks) {
    const DisplayCase& c = GetParam();
    Countdown countdown = started(c.interval);
    tickTimes(countdown, c.ticks);
    EXPECT_EQ(countdown.display(), c.display);
    // For example, {0, 10, 0} after 61 ticks has 600 - 61 = 539 seconds left, shown as "00:08:59".
    EXPECT_EQ(countdown.secondsLeft(), c.interval.totalSeconds() - c.ticks);
}

INSTANTIATE_TEST_SUITE_P(Table, CountdownDisplay,
                         ::testing::Values(DisplayCase{{0, 10, 0}, 1, "00:09:59"},
                                           DisplayCase{{0, 10, 0}, 60, "00:09:00"},
                                           DisplayCase{{0, 10, 0}, 61, "00:08:59"},
                                           DisplayCase{{0, 10, 0}, 600, "00:00:00"},
                                           DisplayCase{{8, 0, 0}, 1, "07:59:59"},
                                           DisplayCase{{8, 0, 0}, 3600, "07:00:00"},
                                           DisplayCase{{8, 0, 0}, 3601, "06:59:59"},
                                           DisplayCase{{1, 0, 0}, 3599, "00:00:01"},
                                           DisplayCase{{0, 30, 0}, 1800, "00:00:00"}));

TEST(Countdown, TheTickAfterZeroIsTheDueOneAndChangesNothing) {
    Countdown countdown = started({0, 10, 0});
    tickTimes(countdown, 600);
    // After 600 ticks the count is zero; only the next tick is Due.
    EXPECT_EQ(countdown.tick(), Countdown::Tick::Due); // the 601st tick starts the scan
    EXPECT_EQ(countdown.display(), "00:00:00");
    // Further ticks stay Due and the display stays at zero until a restart.
    EXPECT_EQ(countdown.tick(), Countdown::Tick::Due);
}

// Across 14400 ticks, seconds and minutes stay within 0..59 and always add up, with the hours, to
// secondsLeft.
TEST(Countdown, StaysConsistentBetweenEveryTickOfAFourHourRun) {
    Countdown countdown = started({4, 0, 0});
    for (int tick = 1; tick <= 4 * 3600; ++tick) {
        ASSERT_EQ(countdown.tick(), Countdown::Tick::Counted);
        ASSERT_GE(countdown.seconds(), 0);
        ASSERT_LE(countdown.seconds(), 59);
        ASSERT_GE(countdown.minutes(), 0);
        ASSERT_LE(countdown.minutes(), 59);
        ASSERT_EQ(countdown.secondsLeft(),
                  countdown.hours() * 3600 + countdown.minutes() * 60 + countdown.seconds())
            << "after tick " << tick;
    }
    EXPECT_EQ(countdown.tick(), Countdown::Tick::Due);
}

TEST(Countdown, RestartTakesTheIntervalChosenMeanwhile) {
    Countdown countdown = started({8, 0, 0});
    tickTimes(countdown, 5);
    // The new choice waits for the next restart, so 28800 - 5 seconds are still left.
    countdown.setInterval({0, 30, 0}); // a new choice leaves the running countdown alone
    EXPECT_EQ(countdown.secondsLeft(), 28800 - 5);
    countdown.restart();
    EXPECT_EQ(countdown.secondsLeft(), 1800);
    EXPECT_EQ(countdown.display(), "00:30:00");
}

TEST(Countdown, SetSecondsLeftIsShownAtTheNextTickAndRunsDownAsARestartDoes) {
    const struct {
        std::int32_t seconds;
        const char* afterOneTick;
    } cases[] = {{30, "00:00:29"}, {7200, "01:59:59"}, {21600 + 61, "06:01:00"}, {1, "00:00:00"}};
    for (const auto& c : cases) {
        Countdown countdown = started({8, 0, 0});
        countdown.setSecondsLeft(c.seconds);
        ASSERT_EQ(countdown.tick(), Countdown::Tick::Counted);
        EXPECT_EQ(countdown.display(), c.afterOneTick) << c.seconds;
        tickTimes(countdown, c.seconds - 1);
        EXPECT_EQ(countdown.tick(), Countdown::Tick::Due) << c.seconds;
    }
}

namespace {
// A fixed instant, so every case measures from the same "now".
const PassClock::TimePoint kNoon = PassClock::TimePoint(1765713600s);
}

TEST(PassClock, AtStartUpTheTimeSinceTheLastPassIsOffTheInterval) {
    const struct {
        Interval interval;
        std::chrono::seconds since;
        std::int32_t secondsLeft;
        bool overdue;
    } cases[] = {
        {{8, 0, 0}, 2h, 6 * 3600, false},
        {{8, 0, 0}, 8h - 1s, 1, false},
        {{8, 0, 0}, 8h, PassClock::kOverdueDelaySeconds, true},
        {{8, 0, 0}, 72h, PassClock::kOverdueDelaySeconds, true},
        {{0, 10, 0}, 0s, 600, false},
        {{0, 10, 0}, 11min, PassClock::kOverdueDelaySeconds, true},
        // The clock was put back after the pass: a full interval, never more.
        {{1, 0, 0}, -5h, 3600, false},
    };
    for (const auto& c : cases) {
        const PassClock::Due due = PassClock::afterLastPass(c.interval, kNoon - c.since, kNoon);
        EXPECT_EQ(due.secondsLeft, c.secondsLeft) << c.since.count();
        EXPECT_EQ(due.overdue, c.overdue) << c.since.count();
    }
    EXPECT_LT(PassClock::kOverdueDelaySeconds, 60) << "an overdue pass starts within a minute";
}

// tick() returns the gap minus the one second a tick should take, and only when the gap exceeds a
// minute. The 60 s gap from +3 s to +63 s returns zero; the 2 h gap after it returns 2 h - 1 s.
TEST(PassClock, OnlyAGapLongerThanAMinuteBetweenTicksIsSleep) {
    PassClock clock;
    EXPECT_EQ(clock.tick(kNoon), 0s) << "the first tick has nothing to compare with";
    EXPECT_EQ(clock.tick(kNoon + 1s), 0s);
    EXPECT_EQ(clock.tick(kNoon + 3s), 0s) << "a late tick of a busy program";
    EXPECT_EQ(clock.tick(kNoon + 63s), 0s);
    EXPECT_EQ(clock.tick(kNoon + 63s + 2h), 2h - 1s);
    // A backward step is not sleep.
    EXPECT_EQ(clock.tick(kNoon - 1h), 0s) << "a clock put back";
    EXPECT_EQ(clock.tick(kNoon - 1h + 1s), 0s);
    // After reset() the next tick again has nothing to compare with.
    clock.reset();
    EXPECT_EQ(clock.tick(kNoon + 5h), 0s) << "ticks stopped on purpose";
}

TEST(PassClock, SleepTakesItsTimeOffTheCountdown) {
    // Three hours left minus one hour slept leaves 7200 seconds, not yet overdue.
    EXPECT_EQ(PassClock::afterSleep(3 * 3600, 1h).secondsLeft, 2 * 3600);
    EXPECT_FALSE(PassClock::afterSleep(3 * 3600, 1h).overdue);
    // Sleeping exactly the time left (10800 s) or longer makes the pass overdue.
    for (const std::chrono::seconds slept : {10800s, 10801s, 144000s}) {
        const PassClock::Due due = PassClock::afterSleep(3 * 3600, slept);
        EXPECT_TRUE(due.overdue) << slept.count();
        EXPECT_EQ(due.secondsLeft, PassClock::kOverdueDelaySeconds) << slept.count();
    }
}
