/*
 * Fits a window's scale to the screen through placeFrame, and paces presentations by working out
 * each due time from the caller's FramePacer, then sleeping until it.
 */
#include "display/presentation.h"

#include <algorithm>

#include "assets/archive_format.h"
#include "display/display.h"
#include "platform/platform.h"

ScaleFit fitScale(int asked, int screenWidth, int screenHeight) {
    const int wanted = std::clamp(asked, 1, largestScaleFactor);
    ScaleFit fit;
    fit.factor = placeFrame(screenWidth, screenHeight, wanted).factor;
    if (fit.factor < wanted) {
        fit.line = "--scale " + std::to_string(wanted) + " does not fit the " +
                   std::to_string(screenWidth) + " x " + std::to_string(screenHeight) +
                   " screen: the window opens at --scale " + std::to_string(fit.factor) + ".";
    }
    return fit;
}

std::int64_t nextFrameTime(FramePacer& pacer, std::int64_t now) {
    constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
    if (pacer.started) {
        ++pacer.frames;
        // Multiplying before dividing loses nothing from frame to frame: frame 3 is due exactly
        // 50,000,000 ns after start.
        const std::int64_t due =
            pacer.start + pacer.frames * nanosecondsPerSecond / framesPerSecond;
        if (due > now) {
            return due;
        }
    }
    // With the count back at 0, the next frame is due a sixtieth of a second after now.
    pacer = FramePacer{true, now, 0};
    return now;
}

void waitForNextFrame(FramePacer& pacer) {
    sleepUntil(nextFrameTime(pacer, monotonicNanoseconds()));
}
