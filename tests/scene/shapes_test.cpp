// Boxes and squares, pixel by pixel, with the clipping rules at the frame's edges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scene/scene_fixtures.h"

namespace {

// Red 16, green 32, blue 48 and a set fourth byte: shaded, red wraps to 242, the fourth byte
// stays.
constexpr Pixel ground = 0xAB102030;
// Each colour byte of ground loses 30 on its own: 32 becomes 2, 48 becomes 18, and 16 becomes -14,
// which is 242 modulo 256. The red byte's wrap must not borrow from the fourth byte, so that stays
// 0xAB.
constexpr Pixel shaded = 0xABF20212;
constexpr Pixel black = 0x00000000;
// The fourth byte is 0, so a border pixel replaces the ground's 0xAB too, where shading keeps it.
constexpr Pixel border = 0x7F7F7F;

// Starts each test from reset scene state and a frame of one known colour, so any pixel a shape
// touches differs from the ground.
class Shapes : public ::testing::Test {
  protected:
    void SetUp() override {
        buildTables();
        resetScene();
        fillFrame(ground);
    }
};

struct BoxCase {
    const char* name;
    int x, y;
    // Both lists hold inclusive rectangles already clipped by hand to the frame. paint does no
    // clipping itself, so a column past 639 would land in the next row.
    std::vector<Rect> shade;  // painted first
    std::vector<Rect> outline;
};

class Boxes : public Shapes, public ::testing::WithParamInterface<BoxCase> {};

// The expected frame is painted with plain colours, so a pixel drawBox shaded twice would show up
// as a difference. The outline goes on after the shade and wins where they meet.
TEST_P(Boxes, ShadeAndOutlineClipAsTheyShould) {
    const BoxCase c = GetParam();
    Frame expected = snapshot();
    for (const Rect& r : c.shade) {
        paint(expected, r, shaded);
    }
    for (const Rect& r : c.outline) {
        paint(expected, r, black);
    }
    drawBox(c.x, c.y);
    EXPECT_EQ(firstDifference(snapshot(), expected), "");
}

// A box at (x, y) has its right edge at x + 80 and its bottom edge at y + 60. With y = -60 the
// bottom edge falls on row 0 and nothing at all is expected; with y = -59 it falls on row 1, and
// row 0 shows the shade and the left edge. With x = -40 the left edge is gone and the right one
// stands at column 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, Boxes,
    ::testing::Values(
        // The corner (280, 160) is left alone: the bottom edge stops at 279, the right at 159.
        BoxCase{"inside",
                200,
                100,
                {{201, 101, 279, 159}},
                {{200, 100, 279, 100},
                 {200, 160, 279, 160},
                 {280, 100, 280, 159},
                 {200, 100, 200, 159}}},
        BoxCase{"bottomEdgeOnRow0", 50, -60, {}, {}},
        BoxCase{"lastRowOnRow0", 50, -59, {{51, 0, 129, 0}}, {{50, 1, 129, 1}, {50, 0, 50, 0}}},
        BoxCase{"bottomBelowTheFrame",
                50,
                420,
                {{51, 421, 129, 479}},
                {{50, 420, 129, 420}, {130, 420, 130, 479}, {50, 420, 50, 479}}},
        BoxCase{"belowTheFrame", 50, 480, {}, {}},
        BoxCase{"leftOfTheFrame",
                -40,
                100,
                {{0, 101, 39, 159}},
                {{0, 100, 39, 100}, {0, 160, 39, 160}, {40, 100, 40, 159}}},
        BoxCase{"rightOfTheFrame",
                600,
                100,
                {{601, 101, 639, 159}},
                {{600, 100, 639, 100}, {600, 160, 639, 160}, {600, 100, 600, 159}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The corners expected of the eight boxes at one wave phase. Their tops are 100 rows apart and a
// box spans 61 rows, so they never overlap and their drawing order cannot change the frame.
struct BoxColumn {
    std::uint8_t wavePhase;
    int x[8];
    int y[8];
};

class BoxColumns : public Shapes, public ::testing::WithParamInterface<BoxColumn> {};

TEST_P(BoxColumns, StandWhereThePhasePutsThem) {
    const BoxColumn c = GetParam();
    // All holes, so drawBoxes leaves no row to the picture.
    backgroundImage.fill(Pixel{keyGreen} << 8);
    indexPictures();
    for (int k = 0; k < 8; ++k) {
        drawBox(c.x[k], c.y[k]);
    }
    const Frame expected = snapshot();
    // Shading subtracts from what the frame holds, so drawBoxes has to start from fresh ground, or
    // the boxes would be shaded a second time.
    fillFrame(ground);
    sceneState.wavePhase = c.wavePhase;
    drawBoxes();
    EXPECT_EQ(firstDifference(snapshot(), expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    Phases, BoxColumns,
    ::testing::Values(
        BoxColumn{0, {167, 195, 167, 100, 33, 5, 33, 100}, {-83, 17, 117, 217, 317, 417, 517, 617}},
        // Indices wrap: box 7 reads sin96[254], the column sin96[31].
        BoxColumn{
            255, {164, 195, 171, 104, 36, 5, 29, 96}, {-84, 16, 116, 216, 316, 416, 516, 616}}));

// Each byte of the fill's grey is 3 * size + 100, modulo 256: size 3 gives 109, which is 0x6D. The
// rectangles are clipped by hand, as for the boxes.
struct SquareCase {
    const char* name;
    int x, y, size;
    Pixel fill;
    std::vector<Rect> filled;
    std::vector<Rect> borders;
};

class Squares : public Shapes, public ::testing::WithParamInterface<SquareCase> {};

TEST_P(Squares, FillAndBorderClipAsTheyShould) {
    const SquareCase c = GetParam();
    Frame expected = snapshot();
    for (const Rect& r : c.filled) {
        paint(expected, r, c.fill);
    }
    for (const Rect& r : c.borders) {
        paint(expected, r, border);
    }
    drawSquare(c.x, c.y, c.size, c.size);
    EXPECT_EQ(firstDifference(snapshot(), expected), "");
}

// The far borders stand at x + size - 1 and y + size - 1, and unlike a box's edges they meet in
// the corner. At -2 with size 5 they fall on column 2 and row 2, while the near borders are
// outside the frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, Squares,
    ::testing::Values(
        SquareCase{"threeByThree",
                   100,
                   100,
                   3,
                   0x6D6D6D,
                   {{101, 101, 101, 101}},
                   {{100, 100, 102, 100},
                    {100, 102, 102, 102},
                    {100, 100, 100, 102},
                    {102, 100, 102, 102}}},
        // The right border would be column 644.
        SquareCase{"pastTheRightEdge",
                   630,
                   300,
                   15,
                   0x919191,
                   {{631, 301, 639, 313}},
                   {{630, 300, 639, 300}, {630, 314, 639, 314}, {630, 300, 630, 314}}},
        SquareCase{"pastTheTopLeftCorner",
                   -2,
                   -2,
                   5,
                   0x737373,
                   {{0, 0, 1, 1}},
                   {{0, 2, 2, 2}, {2, 0, 2, 2}}},
        SquareCase{"largestOfTheTrail",
                   300,
                   200,
                   47,
                   0xF1F1F1,
                   {{301, 201, 345, 245}},
                   {{300, 200, 346, 200},
                    {300, 246, 346, 246},
                    {300, 200, 300, 246},
                    {346, 200, 346, 246}}},
        // The grey wraps past 255: 3 * 60 + 100 is 280.
        SquareCase{"greyWraps",
                   10,
                   10,
                   60,
                   0x181818,
                   {{11, 11, 68, 68}},
                   {{10, 10, 69, 10}, {10, 69, 69, 69}, {10, 10, 10, 69}, {69, 10, 69, 69}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Square i of the trail, as the trail's sine figure places it.
Rect trailSquare(int i) {
    // Reads the phases and offset from sceneState, so a test must set those before calling. No
    // term of the indices is negative, so % 256 stays within the tables.
    const int wave = sceneState.wavePhase;
    const int trail = sceneState.trailPhase;
    const int x = sceneState.trailOffsetX + sin96[(16 * i + wave + 3 * trail) % 256];
    const int y = 280 + sin2x70[(32 + 12 * i + 3 * trail) % 256];
    // The corners are inclusive, so a side of 2 * i + 1 pixels ends at x + 2 * i.
    return {x, y, x + 2 * i, y + 2 * i};
}

TEST_F(Shapes, TrailStandsOnItsFigureSmallestFirst) {
    sceneState.trailOffsetX = 480;
    // Worked for both phases at 0, as resetScene leaves them. For square 23 the first index is 368
    // % 256 = 112, giving 480 + 36 = 516, and the second is 308 % 256 = 52, giving 280 + 38 = 318.
    // They check trailSquare itself before the loop below relies on it.
    const std::vector<std::pair<int, Rect>> worked = {
        {1, {516, 338, 518, 340}}, {2, {547, 306, 551, 310}}, {23, {516, 318, 562, 364}}};
    for (const auto& [i, at] : worked) {
        const Rect r = trailSquare(i);
        EXPECT_EQ(std::make_pair(r.left, r.top), std::make_pair(at.left, at.top)) << i;
    }

    const struct {
        std::int32_t offsetX;
        std::uint8_t wavePhase, trailPhase;
    } phases[] = {{480, 0, 0}, {480, 200, 77}, {600, 255, 255}, {-60, 13, 1}};
    for (const auto& p : phases) {
        sceneState.trailOffsetX = p.offsetX;
        sceneState.wavePhase = p.wavePhase;
        sceneState.trailPhase = p.trailPhase;
        fillFrame(ground);
        // Ascending order matters: where squares overlap, the larger one drawn later covers the
        // smaller. The sides run from 3 to 47.
        for (int i = 1; i <= 23; ++i) {
            const Rect r = trailSquare(i);
            drawSquare(r.left, r.top, 2 * i + 1, 2 * i + 1);
        }
        const Frame expected = snapshot();
        fillFrame(ground);
        drawSquareTrail();
        EXPECT_EQ(firstDifference(snapshot(), expected), "") << p.offsetX;
    }
}

TEST_F(Shapes, TrailAtItsStartLiesRightOfTheFrame) {
    const Frame before = snapshot();
    sceneState.trailOffsetX = 820;
    // The frame is not refilled between phases, so a pixel drawn at any of them is still there for
    // the one comparison at the end. A square would need a sine of -181 or less to reach column
    // 639 from 820.
    for (int phase = 0; phase < 256; phase += 3) {
        sceneState.wavePhase = static_cast<std::uint8_t>(phase);
        // The cast keeps the low byte, so the trail phase runs through its range at a different
        // pace from the wave phase: 255 * 7 = 1785 becomes 249.
        sceneState.trailPhase = static_cast<std::uint8_t>(phase * 7);
        drawSquareTrail();
    }
    EXPECT_EQ(firstDifference(snapshot(), before), "");
}

}  // namespace
