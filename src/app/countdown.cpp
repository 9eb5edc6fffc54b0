#include "countdown.h"

#include <cstdio>

namespace korvane::app {

void Countdown::restart() {
    m_hours = m_interval.hours;
    m_minutes = m_interval.minutes;
    m_seconds = m_interval.seconds;
    m_secondsLeft = m_interval.totalSeconds();
}

void Countdown::setSecondsLeft(std::int32_t seconds) {
    m_secondsLeft = seconds < 0 ? 0 : seconds;
    m_hours = static_cast<std::int16_t>(m_secondsLeft / 3600);
    m_minutes = static_cast<std::int16_t>(m_secondsLeft / 60 % 60);
    m_seconds = static_cast<std::int16_t>(m_secondsLeft % 60);
}

Countdown::Tick Countdown::tick() {
    if (m_secondsLeft <= 0) {
        return Tick::Due;
    }
    // A minute or an hour is borrowed only once the seconds have run out; the seconds are then
    // 60 for a moment and the decrement below brings them to 59.
    if (m_seconds == 0) {
        if (m_minutes > 0) {
            --m_minutes;
            m_seconds = 60;
        } else if (m_hours > 0) {
            --m_hours;
            m_minutes = 59;
            m_seconds = 60;
        } else {
            m_hours = 0;
            m_minutes = 0;
        }
    }
    --m_secondsLeft;
    --m_seconds;
    return Tick::Counted;
}

std::string Countdown::display() const {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", m_hours, m_minutes, m_seconds);
    return text;
}

} // namespace korvane::app
