#include "pass_clock.h"

#include <algorithm>
#include <utility>

namespace korvane::app {

PassClock::Due PassClock::afterLastPass(const store::Interval& interval, TimePoint lastPass,
                                        TimePoint now) {
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(now - lastPass);
    const std::int32_t full = interval.totalSeconds();
    if (since.count() >= full) {
        return {kOverdueDelaySeconds, true};
    }
    const auto left = full - std::max<std::int64_t>(since.count(), 0);
    return {static_cast<std::int32_t>(left), false};
}

PassClock::Due PassClock::afterSleep(std::int32_t secondsLeft, std::chrono::seconds slept) {
    const std::int64_t left = std::int64_t{secondsLeft} - slept.count();
    if (left <= 0) {
        return {kOverdueDelaySeconds, true};
    }
    return {static_cast<std::int32_t>(left), false};
}

std::chrono::seconds PassClock::tick(TimePoint now) {
    const std::optional<TimePoint> last = std::exchange(m_lastTick, now);
    if (!last) {
        return std::chrono::seconds(0);
    }
    const auto gap = std::chrono::duration_cast<std::chrono::seconds>(now - *last);
    // A clock put back is no sleep; the ticks go on counting as before.
    if (gap <= kSleepGap) {
        return std::chrono::seconds(0);
    }
    // The one second this tick stands for is counted by the tick itself.
    return gap - std::chrono::seconds(1);
}

} // namespace korvane::app
