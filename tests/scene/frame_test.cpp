// Whole scene frames: the state they leave after k frames, and the first two frames after
// start-up against their parts drawn in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/scene/scene_fixtures.h"

namespace {

constexpr Pixel sentinel = 0x00A5A5A5;

// Key on the left half (where the boxes stand) and in a patch of the middle band; a
// non-key picture elsewhere. The texture changes with both coordinates so each angle, zoom
// and origin shows.
void setUpPictures() {
    buildTables();
    for (int row = 0; row < 256; ++row) {
        for (int column = 0; column < 256; ++column) {
            floorTexture[row * 256 + column] = static_cast<Pixel>(row << 16 | column << 8 | 0x40);
        }
    }
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const bool key = x < 320 || (y > 250 && y < 300);
            backgroundImage[y * frameWidth + x] =
                key ? 0x0000BE00 : static_cast<Pixel>(x * 3 + y * 70000);
        }
    }
    indexPictures();
    fillFrame(sentinel);
}

TEST(SceneFrame, StateAfterKFramesFollowsTheFrameCount) {
    setUpPictures();
    resetScene();
    EXPECT_EQ(sceneState.inkColour, sceneState.normalInk);
    for (std::uint32_t k = 1; k <= 300; ++k) {
        renderSceneFrame(false);
        const SceneState& s = sceneState;
        ASSERT_EQ(s.floorAngle, k);
        ASSERT_EQ(s.floorZoom, k % 2 == 0 ? 275 : 274);
        ASSERT_EQ(s.floorZoomDelta, k % 2 == 0 ? -1 : 1);
        ASSERT_EQ(s.floorOriginU, 32768u);
        ASSERT_EQ(s.floorOriginV, 128 * k);
        ASSERT_EQ(s.wavePhase, k % 256);
        ASSERT_EQ(s.trailPhase, 2 * k % 256);
        ASSERT_EQ(s.trailOffsetX, std::max<std::int32_t>(480, 820 - 5 * k)) << k;
        ASSERT_EQ(s.pageFrame, 0);
        ASSERT_EQ(s.pageFirstLine, 0);
        ASSERT_EQ(s.textOffsetX, -500);
        if (k == 60) {
            EXPECT_EQ(s.floorOriginV, 7680u);
            EXPECT_EQ(s.trailOffsetX, 520);
        }
        if (k == 67 || k == 68) {
            EXPECT_EQ(s.trailOffsetX, k == 67 ? 485 : 480);
        }
    }
    // The first frame with text after the text-less ones starts the first page.
    renderSceneFrame(true);
    EXPECT_EQ(sceneState.pageFrame, 1);
    EXPECT_EQ(sceneState.textOffsetX, -490);
    EXPECT_EQ(sceneState.pageFirstLine, 0);
}

TEST(SceneFrame, OriginDriftWrapsPast32Bits) {
    setUpPictures();
    resetScene();
    sceneState.floorOriginV = 0xFFFFFF80;
    renderSceneFrame(false);
    EXPECT_EQ(sceneState.floorOriginV, 0u);
}

// Frame n draws the floor with the state it began with, then the boxes, background and
// squares with the state already stepped.
TEST(SceneFrame, FirstTwoFramesLayerTheirPartsInOrder) {
    struct Expected {
        std::uint32_t originV;
        std::int32_t zoom;
        int angle;
        std::uint8_t wavePhase;
        std::int32_t zoomAfter, deltaAfter;
        std::int32_t trailOffsetX;
    };
    const Expected frames[] = {{0, 275, 0, 1, 274, 1, 815}, {128, 274, 1, 2, 275, -1, 810}};

    setUpPictures();
    resetScene();
    for (const Expected& e : frames) {
        // Key pixels of the middle band carry over, so both start from the previous frame.
        const Frame previous = snapshot();
        const SceneState before = sceneState;
        drawFloor(32768, e.originV, e.zoom, e.angle);
        sceneState.wavePhase = e.wavePhase;
        drawBoxes();
        composeBackground();
        const Frame expected = snapshot();

        loadFrame(previous);
        sceneState = before;
        renderSceneFrame(false);
        EXPECT_EQ(firstDifference(snapshot(), expected), "") << "frame " << int{e.wavePhase};
        const SceneState& s = sceneState;
        EXPECT_EQ(s.floorAngle, e.angle + 1u);
        EXPECT_EQ(s.floorZoom, e.zoomAfter);
        EXPECT_EQ(s.floorZoomDelta, e.deltaAfter);
        EXPECT_EQ(s.floorOriginV, e.originV + 128);
        EXPECT_EQ(s.wavePhase, e.wavePhase);
        EXPECT_EQ(s.trailPhase, 2 * e.wavePhase);
        EXPECT_EQ(s.trailOffsetX, e.trailOffsetX);
    }
}

// A page the frame keeps while it rests, against the same frames with the whole background laid
// every frame (so every line drawn whole): each case disturbs the page differently before
// frame 2. The background has holes across the text's rows, so the boxes pass under it.
struct PageCase {
    const char* name;
    int pageFrame;  // where the page stands before the first frame
    int textOffsetX;
    int frames;
    void (*beforeFrame2)();
    bool withTextOnFrame2 = true;
    int firstLine = 0;  // the page's first line in the text
};

void nothing() {}

// The timeline's pictures are drawn over the frame between scene frames.
void pictureOverTheText() {
    for (int y = 200; y < 260; ++y) {
        for (int x = 0; x < 300; ++x) {
            framePixel(x, y) = 0x00336699;
        }
    }
    reportDamage(Layer::over, 200, 260, 0, 300);
}

void newNormalInk() {
    sceneState.normalInk = 0x00204060;
    sceneState.inkColour = sceneState.normalInk;
}

void newHighlightInk() {
    sceneState.highlightInk = 0x00FF8000;
}

// As if the line before had ended in the highlight: the page at line 70 has glyphs before its
// first bracket.
void highlightCarriedIn() {
    sceneState.inkColour = sceneState.highlightInk;
}

// Forgets the page the frame holds; the same page drawn next must still lay what it covered.
void resetAtRest() {
    const SceneState kept = sceneState;
    resetScene();
    sceneState = kept;
}

const PageCase pageCases[] = {
    {"resting", 100, 10, 6, nothing},
    {"slidingInToRest", 45, -60, 14, nothing},
    {"slidingOutTurningAndIn", 430, 10, 140, nothing},
    {"frameWithoutText", 100, 10, 5, nothing, false},
    {"pictureDrawnOver", 100, 10, 5, pictureOverTheText},
    {"normalInkChanges", 100, 10, 5, newNormalInk},
    {"highlightInkChanges", 100, 10, 5, newHighlightInk},
    {"highlightCarriedIn", 100, 10, 5, highlightCarriedIn, true, 70},
    {"sceneResetThenNoText", 100, 10, 5, resetAtRest, false},
};

std::vector<Frame> runPage(const PageCase& c, bool laidWhole) {
    setUpPictures();
    // The left half's holes in stripes three columns wide, so the picture lies under the
    // boxes there, among the text's glyphs.
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < 320; x += 6) {
            for (int k = 3; k < 6; ++k) {
                backgroundImage[y * frameWidth + x + k] = static_cast<Pixel>(x * 5 + y * 300);
            }
        }
    }
    indexPictures();
    fillFrame(0x00A5A5A5);
    for (std::size_t i = 0; i < fontStrip.size(); ++i) {
        fontStrip[i] = (i * 7 + i / 640) % 3 == 0 ? 255 : 0;
    }
    resetScene();
    sceneState.pageFirstLine = c.firstLine;
    sceneState.pageFrame = c.pageFrame;
    sceneState.textOffsetX = c.textOffsetX;
    sceneState.trailOffsetX = 480;
    std::vector<Frame> frames;
    for (int f = 0; f < c.frames; ++f) {
        if (f == 2) {
            c.beforeFrame2();
        }
        if (laidWhole) {
            reportDamage(Layer::over, 0, frameHeight, 0, frameWidth);
        }
        renderSceneFrame(f != 2 || c.withTextOnFrame2);
        frames.push_back(snapshot());
        // As the presentation does.
        frameDamage.clear();
    }
    return frames;
}

class PageKept : public testing::TestWithParam<PageCase> {};

TEST_P(PageKept, FramesEqualThoseWithThePageDrawnWhole) {
    const std::vector<Frame> kept = runPage(GetParam(), false);
    const std::vector<Frame> whole = runPage(GetParam(), true);
    ASSERT_EQ(kept.size(), whole.size());
    for (std::size_t f = 0; f < kept.size(); ++f) {
        ASSERT_EQ(firstDifference(kept[f], whole[f]), "") << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PageKept, testing::ValuesIn(pageCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
