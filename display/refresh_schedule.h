// When each frame goes on screen where the display tells its refreshes. The intro keeps its own
// clock of 60 frames a second: each frame is due on the refresh nearest its time on that clock,
// counted from the last frame that set the clock. A display within a small margin of a whole
// multiple of 60 Hz (59.94, 60.02, 120 Hz) shows every frame for exactly that many refreshes
// instead, so a frame is never held twice nor skipped for a fraction of a hertz. A frame shown
// later than it was due (the machine was busy, a refresh was missed) sets the clock from there,
// as a late frame moves the deadline of the clock it replaces.
#pragma once

#include <cstdint>
#include <optional>

inline constexpr double framePeriodMicroseconds = 1'000'000.0 / 60;

struct RefreshSchedule {
    // Refreshes per frame of the 60-a-second clock: 1 at 60 Hz, 2 at 120 Hz, 1.25 at 75 Hz.
    double refreshesPerFrame = 1;
    // Frame anchorFrame was shown on refresh anchorRefresh; the frames after it count from
    // there. Before the first frame is shown nothing sets the clock.
    bool anchored = false;
    std::int64_t anchorFrame = 0;
    std::int64_t anchorRefresh = 0;
};

// The refreshes per frame for a refresh of this period: a whole number n where the period is
// within 1.5 % of n sixtieths of a second, the plain ratio otherwise.
double refreshesPerFrame(double refreshPeriodMicroseconds);

// The refresh frame is due on, given the refresh the last frame was shown on: the first frame
// the refresh after it. Nothing when frame has no refresh of its own (a display slower than
// 60 Hz): the frame after it shows its changes.
std::optional<std::int64_t> dueRefresh(const RefreshSchedule& schedule, std::int64_t frame,
                                       std::int64_t lastShown);

// Frame was due on refresh due and shown on refresh shown.
void noteShown(RefreshSchedule& schedule, std::int64_t frame, std::int64_t due, std::int64_t shown);

// A new measure of the display's rate: the clock goes on from the last frame shown.
void noteRefreshesPerFrame(RefreshSchedule& schedule, double refreshesPerFrame,
                           std::int64_t lastFrame, std::int64_t lastShown);
