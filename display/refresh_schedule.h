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

#include "display/presentation.h"

inline constexpr double framePeriodMicroseconds = 1'000'000.0 / framesPerSecond;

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

// The refresh to ask for frame when frames are handed to the server ahead of their refreshes:
// the one it is due on, or, where that has passed (a late frame) or an earlier frame was
// already asked for it, the next one to come. Frames are asked for in order, each after the
// last, so the server never holds two for one refresh. Nothing when frame has no refresh of its
// own (a display slower than 60 Hz). lastAsked is the refresh the frame before was asked for
// and current the refresh the display is at now.
std::optional<std::int64_t> askedRefresh(const RefreshSchedule& schedule, std::int64_t frame,
                                         std::int64_t lastAsked, std::int64_t current);

// The refresh the display is at, nowMicroseconds on the display's clock: the last one told
// (refresh, at seenMicroseconds) and the refreshes of periodMicroseconds since, each counted
// from half its period on. The last one told where the times do not fit together (another
// clock, or more than a second apart).
std::int64_t currentRefresh(std::int64_t refresh, std::uint64_t seenMicroseconds,
                            std::uint64_t nowMicroseconds, double periodMicroseconds);

// A new measure of the display's rate: the clock goes on from the last frame shown.
void noteRefreshesPerFrame(RefreshSchedule& schedule, double refreshesPerFrame,
                           std::int64_t lastFrame, std::int64_t lastShown);

// The display's rate, measured from the times of the refreshes it tells: the span is begun
// again every ten seconds so that a change of rate is followed. A server's times may be late by
// a few milliseconds each (a loaded machine), so a rate is taken over two seconds or more; only
// one far from the rate in use is taken after a sixth of a second, so that a 120 Hz display is
// followed from the start.
struct RateMeasure {
    // The first refresh of the span and its time; a time of 0: no span begun.
    std::int64_t firstRefresh = 0;
    std::uint64_t firstMicroseconds = 0;
    // The period of the rate taken last.
    double periodMicroseconds = framePeriodMicroseconds;
};

// Refresh refresh came at microseconds, with frame the last one shown: a rate taken goes into
// schedule, the clock going on from that frame.
void measureRate(RateMeasure& measure, RefreshSchedule& schedule, std::int64_t refresh,
                 std::uint64_t microseconds, std::int64_t frame);
