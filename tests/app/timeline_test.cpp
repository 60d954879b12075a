// The timeline, run headless: reveal, curtain, main phase and the closing sequence, with
// Escape seen at chosen presentations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/timeline.h"
#include "assets/assets.h"
#include "display/display.h"
#include "display/headless_script.h"
#include "scene/scene.h"
#include "tests/support/vector_path_test.h"

namespace {

using Frame = std::vector<Pixel>;

// Two pictures that differ from each other in every row and from anything the scene draws.
std::uint8_t titleByte(int x, int y, int channel) {
    // The sum wraps modulo 256. Because 7 is odd, the 640 columns of a row take each byte value at
    // least once in each channel, so a row shows unchanged only once the reveal's limit has
    // reached 255.
    return static_cast<std::uint8_t>(x * 7 + y * 13 + channel * 50);
}
std::uint8_t closingByte(int x, int y, int channel) {
    // At x = 0, y = 0 the three channels give 1, 91 and 181 here, against 0, 50 and 100 from
    // titleByte.
    return static_cast<std::uint8_t>(x * 3 + y * 29 + channel * 90 + 1);
}

// Writes through pictureRow, so y counts from the top of the shown picture however its rows are
// stored. Bytes outside the pixel rows stay as they were.
void fillPicture(Picture24& picture, std::uint8_t (*byte)(int, int, int)) {
    for (int y = 0; y < frameHeight; ++y) {
        // pictureRow returns a pointer to const. Casting that away is allowed because the picture
        // itself was passed in as non-const.
        auto* row = const_cast<std::uint8_t*>(pictureRow(picture, y));
        for (int x = 0; x < frameWidth; ++x) {
            for (int channel = 0; channel < 3; ++channel) {
                row[x * 3 + channel] = byte(x, y, channel);
            }
        }
    }
}

// The first stored byte becomes the lowest byte of the pixel: closingByte's 1, 91, 181 at the top
// left give 0xB55B01.
Pixel picturePixel(const Picture24& picture, int x, int y) {
    const std::uint8_t* p = pictureRow(picture, y) + x * 3;
    return Pixel{p[0]} | Pixel{p[1]} << 8 | Pixel{p[2]} << 16;
}

// One differing pixel is enough to reject a row, so a title row dimmed by the reveal does not
// count as showing the picture.
bool rowShows(const Frame& frame, const Picture24& picture, int y) {
    for (int x = 0; x < frameWidth; ++x) {
        if (frame[y * frameWidth + x] != picturePixel(picture, x, y)) {
            return false;
        }
    }
    return true;
}

// The rows of a frame that show the picture, as a sorted list.
std::vector<int> rowsShowing(const Frame& frame, const Picture24& picture) {
    std::vector<int> rows;
    for (int y = 0; y < frameHeight; ++y) {
        if (rowShows(frame, picture, y)) {
            rows.push_back(y);
        }
    }
    return rows;
}

// Both ends are included, and a last below first gives an empty list, which bands relies on when a
// band has no rows.
std::vector<int> span(int first, int last) {
    std::vector<int> rows;
    for (int y = first; y <= last; ++y) {
        rows.push_back(y);
    }
    return rows;
}

// The rows covered by a band of top rows from the upper edge and one of bottom rows from the lower
// edge: bands(237, 238) is 0 to 236 and 242 to 479. The two must not add up to more than the frame
// height, or rows would be listed twice.
std::vector<int> bands(int top, int bottom) {
    std::vector<int> rows = span(0, top - 1);
    const std::vector<int> lower = span(frameHeight - bottom, frameHeight - 1);
    rows.insert(rows.end(), lower.begin(), lower.end());
    return rows;
}

struct TimelineRun {
    TimelineEnd end = TimelineEnd::displayLost;
    long lastIndex = -1;
    std::map<long, Frame> frames;
    // Both stack fields hold the address of a local variable in the frame callback, with 0 meaning
    // that none has been taken yet.
    std::uintptr_t deepestStack = 0;
    std::uintptr_t firstClosingStack = 0;
};

// Runs the whole timeline from start-up until it returns, keeping the frames asked for. Escape
// is seen at the presentations in escapes; the presentation stopAt reports a close request.
TimelineRun runTimelineWith(std::set<long> escapes, std::set<long> keep, long watchStackFrom = -1,
                            long stopAt = 200000) {
    backgroundImage.fill(0x203040);
    floorTexture.fill(0x405060);
    indexPictures();
    fontStrip.fill(0);
    fillPicture(titlePicture, titleByte);
    fillPicture(closingPicture, closingByte);

    TimelineRun run;
    HeadlessScript script;
    script.escapeAt = [escapes](long index) { return escapes.count(index) > 0; };
    script.onFrame = [&run, keep, watchStackFrom, stopAt](long index, const Pixel* frame) {
        run.lastIndex = index;
        // A frame that was not asked for, or was never reached, is missing from the map, so the
        // tests' at() throws instead of comparing an empty frame.
        if (keep.count(index)) {
            run.frames[index] = Frame(frame, frame + framePixels);
        }
        if (watchStackFrom >= 0 && index >= watchStackFrom) {
            // The address of a local stands for the stack depth at this presentation.
            const int marker = 0;
            const auto here = reinterpret_cast<std::uintptr_t>(&marker);
            if (run.firstClosingStack == 0) {
                run.firstClosingStack = here;
            }
            // The stack is taken to grow downwards, so the lowest address is the deepest. The test
            // for 0 is needed because min would otherwise keep the initial 0 for good.
            run.deepestStack = run.deepestStack == 0 ? here : std::min(run.deepestStack, here);
        }
        // The index is recorded before this answer, so a run stopped here has lastIndex equal to
        // stopAt. The default limit makes a timeline that never ends return with a close request,
        // which fails a test expecting closed, instead of hanging.
        return index < stopAt;
    };
    // The callback holds run by reference, so this script must not present frames once the
    // function has returned.
    setHeadlessScript(script);
    // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
    EXPECT_EQ(startUp({.archivePath = nullptr, .modulePath = nullptr}), StartUpResult::ready);
    run.end = runTimeline();
    closeWindow();
    return run;
}

// Presentations 0 to 255 are the reveal, and 256 to 315 are the 60 frames of the curtain.
constexpr long revealEnd = 256;   // first curtain presentation
constexpr long curtainEnd = 316;  // first main-phase presentation

// The band copies' loop on each vector path.
using TitleReveal = OnEveryVectorPath<VectorPath>;

// The limit rises by 2 a frame from 2 at frame 0, so frame 126 has 254 and frame 127 is the first
// on which a byte of 255 passes. Escape at the last reveal frame ends the run without playing the
// curtain.
TEST_P(TitleReveal, LimitsEveryColourByteToTheRisingThreshold) {
    TAKE_VECTOR_PATH_OR_SKIP(GetParam());
    const TimelineRun run = runTimelineWith({revealEnd - 1}, {0, 126, 127, 255});
    for (const auto& [index, limit] : std::vector<std::pair<long, int>>{{0, 2}, {126, 254}}) {
        const Frame& frame = run.frames.at(index);
        for (int y = 0; y < frameHeight; y += 7) {
            for (int x = 0; x < frameWidth; x += 3) {
                // The explicit int is needed because titleByte returns a byte and limit is an int,
                // from which min could not deduce one type.
                const Pixel expected = Pixel(std::min<int>(titleByte(x, y, 0), limit)) |
                                       Pixel(std::min<int>(titleByte(x, y, 1), limit)) << 8 |
                                       Pixel(std::min<int>(titleByte(x, y, 2), limit)) << 16;
                ASSERT_EQ(frame[y * frameWidth + x], expected) << index << " " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(rowsShowing(run.frames.at(127), titlePicture), span(0, 479));
    EXPECT_EQ(rowsShowing(run.frames.at(255), titlePicture), span(0, 479));
}

INSTANTIATE_TEST_SUITE_P(EveryPath, TitleReveal, testing::ValuesIn(everyVectorPath),
                         [](const testing::TestParamInfo<VectorPath>& row) {
                             return std::string(vectorPathName(row.param));
                         });

// Each band loses four rows a frame: from 237 at two frames in to 9 at 59 frames in, 57 steps
// later. One frame in, the same step gives 241 and 242 rows, which together still cover all 480.
// The first main-phase frame shows no band at all.
TEST(CurtainOpening, BandsShrinkFromTheMiddleOntoTheScene) {
    const TimelineRun run = runTimelineWith(
        {curtainEnd + 5}, {revealEnd, revealEnd + 1, revealEnd + 2, curtainEnd - 1, curtainEnd});
    EXPECT_EQ(rowsShowing(run.frames.at(revealEnd), titlePicture), span(0, 479));
    EXPECT_EQ(rowsShowing(run.frames.at(revealEnd + 1), titlePicture), span(0, 479));
    EXPECT_EQ(rowsShowing(run.frames.at(revealEnd + 2), titlePicture), bands(237, 238));
    EXPECT_EQ(rowsShowing(run.frames.at(curtainEnd - 1), titlePicture), bands(9, 10));
    EXPECT_TRUE(rowsShowing(run.frames.at(curtainEnd), titlePicture).empty());
}

TEST(ClosingSequence, ClosesFromTheEdgesAndEndsThreeHundredFramesAfterEscape) {
    constexpr long escape = 1000;
    std::set<long> keep;
    for (long i = escape + 1; i <= escape + 300; ++i) {
        keep.insert(i);
    }
    const TimelineRun run = runTimelineWith({escape}, keep);
    EXPECT_EQ(run.end, TimelineEnd::closed);
    ASSERT_EQ(run.lastIndex, escape + 300);

    // Closing frame 0 is the presentation after the one that saw Escape, and closing frame 299 is
    // the last.
    const auto closingFrame = [&](int i) { return run.frames.at(escape + 1 + i); };
    EXPECT_TRUE(rowsShowing(closingFrame(0), closingPicture).empty());
    // Closing frame i has 2i - 1 rows above and 2i below: 1 and 2 here, 119 and 120 at frame 60.
    EXPECT_EQ(rowsShowing(closingFrame(1), closingPicture), bands(1, 2));
    EXPECT_EQ(rowsShowing(closingFrame(60), closingPicture), bands(119, 120));
    std::vector<int> all = span(0, 479);
    // At frame 120 the bands are 239 and 240 rows, leaving only row 239 open. The list starts at
    // row 0, so position 239 is that row.
    all.erase(all.begin() + 239);
    EXPECT_EQ(rowsShowing(closingFrame(120), closingPicture), all);
    EXPECT_EQ(rowsShowing(closingFrame(121), closingPicture), span(0, 479));
    for (int i = 200; i < 300; ++i) {
        ASSERT_EQ(closingFrame(i), closingFrame(199)) << i;
    }
}

struct EarlyEscape {
    const char* phase;
    long escape;
    std::uint32_t floorAngleAtEnd;  // scene frames drawn before the end
    std::int32_t pageFrameAtEnd;    // of which with text
};

class EscapeInAnyPhase : public ::testing::TestWithParam<EarlyEscape> {};

TEST_P(EscapeInAnyPhase, StartsTheClosingSequenceAtOnceAndNothingElseRuns) {
    const EarlyEscape c = GetParam();
    const TimelineRun run = runTimelineWith({c.escape}, {c.escape + 1});
    EXPECT_EQ(run.end, TimelineEnd::closed);
    EXPECT_EQ(run.lastIndex, c.escape + 300);
    EXPECT_EQ(sceneState.floorAngle, c.floorAngleAtEnd);
    // The closing frames draw the scene with its text whatever phase was running.
    EXPECT_EQ(sceneState.pageFrame, c.pageFrameAtEnd);
    EXPECT_FALSE(rowShows(run.frames.at(c.escape + 1), titlePicture, 239));
}

// The closing sequence draws the scene 200 times, which is all that the reveal case counts. Escape
// 24 frames into the curtain adds the 25 curtain frames drawn by then, without text: 225 and 200.
// Escape 99 frames into the main phase adds 60 curtain frames and 100 with text: 360 and 300.
INSTANTIATE_TEST_SUITE_P(Phases, EscapeInAnyPhase,
                         ::testing::Values(EarlyEscape{"reveal", 10, 200, 200},
                                           EarlyEscape{"curtain", revealEnd + 24, 225, 200},
                                           EarlyEscape{"main", curtainEnd + 99, 360, 300}),
                         [](const auto& testCase) { return std::string(testCase.param.phase); });

// The second Escape is seen on closing frame 49, and 300 more presentations follow it. That makes
// 250 drawn closing frames, enough at two rows each to pass the frame height, so the last two
// checks hold the band counts to at most one step beyond it.
TEST(ClosingSequence, AFurtherEscapeRestartsTheCountsWithTheBandsGrowingOn) {
    constexpr long escape = 1000;
    constexpr long second = escape + 50;
    const TimelineRun run = runTimelineWith({escape, second}, {second + 1, second + 300});
    EXPECT_EQ(run.lastIndex, second + 300);
    // Closing frame 50 follows the second Escape: the bands go on from 99 and 100 rows.
    EXPECT_EQ(rowsShowing(run.frames.at(second + 1), closingPicture), bands(99, 100));
    EXPECT_EQ(rowsShowing(run.frames.at(second + 300), closingPicture), span(0, 479));
    EXPECT_LE(closeTop, frameHeight + 2);
    EXPECT_LE(closeBottom, frameHeight + 2);
}

TEST(ClosingSequence, EscapeHeldDownDoesNotDeepenTheStack) {
    constexpr long escape = 500;
    std::set<long> escapes;
    for (long i = escape; i < escape + 10000; ++i) {
        escapes.insert(i);
    }
    // The last Escape is at escape + 9999, so the full closing sequence runs from there. Watching
    // starts on the first closing frame, giving a base depth to compare the restarts with.
    const TimelineRun run = runTimelineWith(escapes, {}, escape + 1);
    EXPECT_EQ(run.end, TimelineEnd::closed);
    EXPECT_EQ(run.lastIndex, escape + 9999 + 300);
    // deepestStack is never above firstClosingStack, so the unsigned subtraction cannot wrap. With
    // 10000 Escapes the bound allows less than one byte for each, so a restart made by a nested
    // call would exceed it.
    EXPECT_LT(run.firstClosingStack - run.deepestStack, 4096u);
}

struct CloseRequest {
    const char* phase;
    std::set<long> escapes;
    long stopAt;
};

class CloseRequestInAnyPhase : public ::testing::TestWithParam<CloseRequest> {};

TEST_P(CloseRequestInAnyPhase, EndsTheTimelineAtThatPresentation) {
    const CloseRequest c = GetParam();
    // The -1 leaves stack watching off. A lastIndex equal to stopAt shows that nothing was
    // presented after the request.
    const TimelineRun run = runTimelineWith(c.escapes, {}, -1, c.stopAt);
    EXPECT_EQ(run.end, TimelineEnd::closeRequested);
    EXPECT_EQ(run.lastIndex, c.stopAt);
}

// The closing case sees Escape at 316 and the request at 415, which is closing frame 98, well
// before the sequence would end by itself.
INSTANTIATE_TEST_SUITE_P(Phases, CloseRequestInAnyPhase,
                         ::testing::Values(CloseRequest{"reveal", {}, 10},
                                           CloseRequest{"curtain", {}, revealEnd + 24},
                                           CloseRequest{"main", {}, curtainEnd + 99},
                                           CloseRequest{"closing", {curtainEnd}, curtainEnd + 99}),
                         [](const auto& testCase) { return std::string(testCase.param.phase); });

}  // namespace
