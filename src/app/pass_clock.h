#pragma once

#include "store/settings_file.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace korvane::app {

// The wall-clock side of the countdown. The countdown counts ticks, which stop while the machine
// sleeps or the program is not running; this says how much of the interval that time used up.
class PassClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // An overdue pass waits this long: the window is drawn and the network back up after a
    // wake-up, and it still starts within a minute.
    static constexpr std::int32_t kOverdueDelaySeconds = 30;
    // A longer gap between two ticks is time the machine slept (or the clock was put forward); a
    // busy program never holds a tick back this long.
    static constexpr std::chrono::seconds kSleepGap{60};

    struct Due {
        std::int32_t secondsLeft = 0;
        bool overdue = false; // the interval had passed: a pass starts after the short delay
    };

    // What the countdown runs at start-up, given when the last pass ended. A record from the
    // future (the clock was put back) counts as a pass that has just ended.
    static Due afterLastPass(const store::Interval& interval, TimePoint lastPass, TimePoint now);
    // What is left of secondsLeft once slept has gone by.
    static Due afterSleep(std::int32_t secondsLeft, std::chrono::seconds slept);

    // The time the machine slept between the last tick and this one, zero for an ordinary tick.
    std::chrono::seconds tick(TimePoint now);
    // Ticks stopped for a while on purpose (a pass ran): the next one is not taken for a wake-up.
    void reset() { m_lastTick.reset(); }

private:
    std::optional<TimePoint> m_lastTick;
};

} // namespace korvane::app
