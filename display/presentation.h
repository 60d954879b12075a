// What every platform's presentation shares: the frame rate the whole intro runs at, the
// largest whole enlargement, the rule that fits a --scale to the screen with the line that says
// so, and the 60-a-second clock of a display that does not tell its refreshes. The window of
// each system reads them here; the command line and the capture too.
#pragma once

#include <cstdint>
#include <string>

// Every animation counts frames, so this is the speed of the whole intro.
inline constexpr int framesPerSecond = 60;

// The largest whole factor a frame is enlarged by.
inline constexpr int largestScaleFactor = 8;

// A window of --scale asked on a screen of screenWidth x screenHeight: the largest factor up to
// asked (taken from 1 to largestScaleFactor) whose window the screen holds, as a larger one
// would hide part of the frame or its close button, and the one line said once the window is
// open when that is less than asked (empty otherwise).
struct ScaleFit {
    int factor = 1;
    std::string line;
};
ScaleFit fitScale(int asked, int screenWidth, int screenHeight);

// The clock of a display that does not tell its refreshes: frame n after the clock was set is
// due n sixtieths of a second after it, counted exactly so that no rounding drifts over a long
// run. A frame later than its time sets the clock from there instead of rushing the frames
// after it. Times are those of the platform's monotonic clock, in nanoseconds.
struct FramePacer {
    bool started = false;
    std::int64_t start = 0;
    std::int64_t frames = 0;
};

// When the next frame is due, now being now: now itself for the first frame and for a late one.
std::int64_t nextFrameTime(FramePacer& pacer, std::int64_t now);

// Waits on the platform's clock until the next frame is due.
void waitForNextFrame(FramePacer& pacer);
