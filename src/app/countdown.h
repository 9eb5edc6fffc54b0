#pragma once

#include "store/settings_file.h"

#include <cstdint>
#include <string>

namespace korvane::app {

// The countdown to the next scan: a count of one-second ticks, not a reading of the clock, so a
// busy program stretches the period instead of shortening the next one. The window's timer calls
// tick() once a second; tests call it directly.
class Countdown {
public:
    enum class Tick {
        Counted, // one second went off the countdown
        Due,     // the countdown had already run out: a scan is due
    };

    void setInterval(const store::Interval& interval) { m_interval = interval; }
    const store::Interval& interval() const { return m_interval; }

    // The countdown takes the interval's values.
    void restart();
    // The countdown runs seconds from now (for the time the machine slept or the program was not
    // running); the display follows at the next tick.
    void setSecondsLeft(std::int32_t seconds);
    Tick tick();

    std::int16_t hours() const { return m_hours; }
    std::int16_t minutes() const { return m_minutes; }
    std::int16_t seconds() const { return m_seconds; }
    std::int32_t secondsLeft() const { return m_secondsLeft; }

    // "hh:mm:ss", each at least two digits.
    std::string display() const;

private:
    store::Interval m_interval;
    std::int16_t m_hours = 0;
    std::int16_t m_minutes = 0;
    std::int16_t m_seconds = 0;
    std::int32_t m_secondsLeft = 0;
};

} // namespace korvane::app
