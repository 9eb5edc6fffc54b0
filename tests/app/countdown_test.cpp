#include "app/countdown.h"

#include <gtest/gtest.h>

using korvane::app::Countdown;
using korvane::store::Interval;

namespace {

Countdown started(Interval interval) {
    Countdown countdown;
    countdown.setInterval(interval);
    countdown.restart();
    return countdown;
}

void tickTimes(Countdown& countdown, int ticks) {
    for (int i = 0; i < ticks; ++i) {
        ASSERT_EQ(countdown.tick(), Countdown::Tick::Counted) << "tick " << i + 1;
    }
}

} // namespace

struct DisplayCase {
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
    EXPECT_EQ(countdown.tick(), Countdown::Tick::Due); // the 601st tick starts the scan
    EXPECT_EQ(countdown.display(), "00:00:00");
    EXPECT_EQ(countdown.tick(), Countdown::Tick::Due);
}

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
    countdown.setInterval({0, 30, 0}); // a new choice leaves the running countdown alone
    EXPECT_EQ(countdown.secondsLeft(), 28800 - 5);
    countdown.restart();
    EXPECT_EQ(countdown.secondsLeft(), 1800);
    EXPECT_EQ(countdown.display(), "00:30:00");
}
