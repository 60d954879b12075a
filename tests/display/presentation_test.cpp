// What every platform's window shares: the scale that fits the screen with its line, and the
// 60-a-second clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/presentation.h"

namespace {

struct FitCase {
    int asked;
    int screenWidth;
    int screenHeight;
    int factor;
    std::string line;
};

TEST(FitScale, TheLargestFactorTheScreenHoldsAndOneLineWhenLessThanAsked) {
    const FitCase cases[] = {
        {3, 1920, 1080, 2,
         "--scale 3 does not fit the 1920 x 1080 screen: the window opens at --scale 2."},
        {8, 1920, 1080, 2,
         "--scale 8 does not fit the 1920 x 1080 screen: the window opens at --scale 2."},
        {2, 800, 600, 1,
         "--scale 2 does not fit the 800 x 600 screen: the window opens at --scale 1."},
        {8, 3840, 2160, 4,
         "--scale 8 does not fit the 3840 x 2160 screen: the window opens at --scale 4."},
        {2, 1920, 1080, 2, ""},
        {2, 1280, 960, 2, ""},
        {1, 640, 480, 1, ""},
        // Even the frame does not fit: the window is the frame's size, as asked.
        {1, 320, 200, 1, ""},
        // Out of range: taken from 1 to the largest factor.
        {0, 1920, 1080, 1, ""},
        {12, 7680, 5760, 8, ""},
    };
    for (const FitCase& c : cases) {
        const ScaleFit fit = fitScale(c.asked, c.screenWidth, c.screenHeight);
        EXPECT_EQ(fit.factor, c.factor) << c.asked << " on " << c.screenWidth;
        EXPECT_EQ(fit.line, c.line) << c.asked << " on " << c.screenWidth;
    }
}

// When each frame is due (nanoseconds), the clock told now at each call: the frames sleep to
// their times unless a time says they are late.
struct PacerCase {
    const char* name;
    std::vector<std::int64_t> now;
    std::vector<std::int64_t> due;
};

TEST(FramePacer, CountsSixtiethsExactlyFromTheLastFrameThatSetTheClock) {
    const PacerCase cases[] = {
        // Each frame made in 2 ms after the last one's time.
        {"OnTime",
         {1000, 2'001'000, 18'667'666, 35'334'333},
         {1000, 1000 + 16'666'666, 1000 + 33'333'333, 1000 + 50'000'000}},
        // Woken early or late within the frame, the times stay on the clock.
        {"WokenAnyTimeWithinTheFrame",
         {0, 1, 30'000'000, 40'000'000},
         {0, 16'666'666, 33'333'333, 50'000'000}},
        // A frame after its time sets the clock from there.
        {"LateFrameMovesTheClock",
         {0, 16'666'666, 40'000'000, 40'000'001},
         {0, 16'666'666, 40'000'000, 56'666'666}},
        // Made at the very time it is due: late already.
        {"MadeAtItsTime", {0, 16'666'666, 16'666'667}, {0, 16'666'666, 33'333'332}},
    };
    for (const PacerCase& c : cases) {
        FramePacer pacer;
        std::vector<std::int64_t> due;
        for (const std::int64_t now : c.now) {
            due.push_back(nextFrameTime(pacer, now));
        }
        EXPECT_EQ(due, c.due) << c.name;
    }
}

// A second of frames ends on the second, and an hour on the hour: no rounding drifts.
TEST(FramePacer, NoDriftOverALongRun) {
    for (const std::int64_t frames : {std::int64_t{60}, std::int64_t{60 * 60 * 60}}) {
        FramePacer pacer;
        std::int64_t due = nextFrameTime(pacer, 7);
        for (std::int64_t frame = 1; frame <= frames; ++frame) {
            // Each frame made a millisecond after the last one went.
            due = nextFrameTime(pacer, due + 1'000'000);
        }
        EXPECT_EQ(due, 7 + frames / framesPerSecond * 1'000'000'000) << frames;
    }
}

}  // namespace
