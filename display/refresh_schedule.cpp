/*
 * Turns refresh counts and times into the refresh each frame should appear on. Measured periods
 * become a ratio of refreshes per frame, and frames are placed by multiplying that ratio by their
 * distance from an anchor. Frames shown off schedule and changes of rate move the anchor. All
 * state lives in the caller's RefreshSchedule and RateMeasure, so results must be noted back for
 * later frames to follow them.
 */
#include "display/refresh_schedule.h"

#include <algorithm>
#include <cmath>

double refreshesPerFrame(double refreshPeriodMicroseconds) {
    // Written as a negation so that NaN also falls back to 1.
    if (!(refreshPeriodMicroseconds > 0)) {
        return 1;
    }
    const double ratio = framePeriodMicroseconds / refreshPeriodMicroseconds;
    const double whole = std::round(ratio);
    // At 59.94 Hz the ratio 0.999 becomes 1; at 75 Hz, 1.25 is too far from 1 and stays.
    if (whole >= 1 && std::fabs(ratio - whole) <= 0.015 * whole) {
        return whole;
    }
    return ratio;
}

std::optional<std::int64_t> dueRefresh(const RefreshSchedule& schedule, std::int64_t frame,
                                       std::int64_t lastShown) {
    if (!schedule.anchored) {
        return lastShown + 1;
    }
    // Nearest, a time halfway between two refreshes taking the later; the small margin keeps
    // the rounding of the ratio from deciding such ties.
    const double sinceAnchor =
        static_cast<double>(frame - schedule.anchorFrame) * schedule.refreshesPerFrame;
    // At 1.25 refreshes per frame from refresh 100, the next four frames fall on 101, 103, 104 and
    // 105.
    const std::int64_t due =
        schedule.anchorRefresh + static_cast<std::int64_t>(std::floor(sinceAnchor + 0.5 + 1e-9));
    if (due <= lastShown) {
        return std::nullopt;
    }
    return due;
}

std::optional<std::int64_t> askedRefresh(const RefreshSchedule& schedule, std::int64_t frame,
                                         std::int64_t lastAsked, std::int64_t current) {
    const std::optional<std::int64_t> due = dueRefresh(schedule, frame, lastAsked);
    // Slower than the clock, a frame whose refresh an earlier one took has none.
    if (!due && schedule.refreshesPerFrame < 1) {
        return std::nullopt;
    }
    // At one refresh per frame or more, a frame whose refresh is taken moves to a later one
    // instead of being dropped.
    return std::max({due.value_or(lastAsked + 1), lastAsked + 1, current + 1});
}

std::int64_t currentRefresh(std::int64_t refresh, std::uint64_t seenMicroseconds,
                            std::uint64_t nowMicroseconds, double periodMicroseconds) {
    constexpr std::uint64_t longest = 1'000'000;
    // The order check comes first because the unsigned difference would wrap.
    if (nowMicroseconds < seenMicroseconds || nowMicroseconds - seenMicroseconds > longest ||
        !(periodMicroseconds > 0)) {
        return refresh;
    }
    // A refresh counts as come once half its period has passed: a server's count may turn that
    // early (it rounds the time to the nearest refresh), and a frame handed over that late
    // would miss it anyway.
    const double periods =
        static_cast<double>(nowMicroseconds - seenMicroseconds) / periodMicroseconds;
    return refresh + static_cast<std::int64_t>(std::floor(periods + 0.5));
}

void noteShown(RefreshSchedule& schedule, std::int64_t frame, std::int64_t due,
               std::int64_t shown) {
    // A punctual frame must leave the anchor alone: moved every frame, a ratio of 1.25 would round
    // to 1 each time and the quarters would be lost.
    if (!schedule.anchored || shown != due) {
        schedule.anchored = true;
        schedule.anchorFrame = frame;
        schedule.anchorRefresh = shown;
    }
}

void noteRefreshesPerFrame(RefreshSchedule& schedule, double refreshesPerFrame,
                           std::int64_t lastFrame, std::int64_t lastShown) {
    if (refreshesPerFrame == schedule.refreshesPerFrame) {
        return;
    }
    schedule.refreshesPerFrame = refreshesPerFrame;
    if (schedule.anchored) {
        schedule.anchorFrame = lastFrame;
        schedule.anchorRefresh = lastShown;
    }
}

void measureRate(RateMeasure& measure, RefreshSchedule& schedule, std::int64_t refresh,
                 std::uint64_t microseconds, std::int64_t frame) {
    constexpr std::int64_t quickSpan = 10;
    constexpr std::int64_t sureSpan = 120;
    constexpr std::int64_t longestSpan = 600;
    const std::int64_t span = refresh - measure.firstRefresh;
    // A count or clock that runs backwards starts a new span and leaves the rate in use.
    if (measure.firstMicroseconds == 0 || span < 0 || microseconds < measure.firstMicroseconds) {
        measure.firstRefresh = refresh;
        measure.firstMicroseconds = microseconds;
        return;
    }
    if (span >= quickSpan) {
        const double period = static_cast<double>(microseconds - measure.firstMicroseconds) /
                              static_cast<double>(span);
        const double measured = refreshesPerFrame(period);
        const double inUse = schedule.refreshesPerFrame;
        // From a ratio of 1, a measured 2 is taken after 10 refreshes, while 1.2 waits for 120.
        if (span >= sureSpan || measured > inUse * 1.25 || measured < inUse / 1.25) {
            measure.periodMicroseconds = period;
            noteRefreshesPerFrame(schedule, measured, frame, refresh);
        }
    }
    // This refresh also opens the next span, so no interval goes unmeasured.
    if (span >= longestSpan) {
        measure.firstRefresh = refresh;
        measure.firstMicroseconds = microseconds;
    }
}
