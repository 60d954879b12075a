#include "display/refresh_schedule.h"

#include <cmath>

double refreshesPerFrame(double refreshPeriodMicroseconds) {
    if (!(refreshPeriodMicroseconds > 0)) {
        return 1;
    }
    const double ratio = framePeriodMicroseconds / refreshPeriodMicroseconds;
    const double whole = std::round(ratio);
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
    const std::int64_t due =
        schedule.anchorRefresh + static_cast<std::int64_t>(std::floor(sinceAnchor + 0.5 + 1e-9));
    if (due <= lastShown) {
        return std::nullopt;
    }
    return due;
}

void noteShown(RefreshSchedule& schedule, std::int64_t frame, std::int64_t due,
               std::int64_t shown) {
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
