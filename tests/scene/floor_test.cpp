// The floor's fixed-point stepping and its bands, and the background laid over it, on a
// texture whose every texel names its own row and column.
#include <gtest/gtest.h>

#include "tests/scene/scene_fixtures.h"

namespace {

constexpr Pixel sentinel = 0x00A5A5A5;
constexpr Pixel pureKey = 0x0000BE00;

Pixel texel(std::uint32_t row, std::uint32_t column) {
    return 0x01000000 | row << 16 | column;
}

class Floor : public ::testing::Test {
  protected:
    void SetUp() override {
        buildTables();
        resetScene();
        for (std::uint32_t row = 0; row < 256; ++row) {
            for (std::uint32_t column = 0; column < 256; ++column) {
                floorTexture[row * 256 + column] = texel(row, column);
            }
        }
        backgroundImage.fill(pureKey);
        indexPictures();
        fillFrame(sentinel);
    }
};

struct Steps {
    std::int32_t zoom;
    int angle;
    std::int32_t ux, vx, uy, vy;
};

class FloorSteps : public Floor, public ::testing::WithParamInterface<Steps> {};

// Every pixel of both bands samples originU + (x - 127) Ux + (r - 128) Uy and the same for V,
// with r counting drawn rows only: row 420 is the 181st, right after row 179.
TEST_P(FloorSteps, EveryPixelSamplesTheUnbrokenPlane) {
    const Steps s = GetParam();
    const std::uint32_t originU = 0x8000 + 0x37;
    const std::uint32_t originV = 0xFFFFF0C0;
    drawFloor(originU, originV, s.zoom, s.angle);
    for (int y = 0; y < frameHeight; ++y) {
        const bool middle = y >= 180 && y < 420;
        const int r = y < 180 ? y : y - 240;
        for (int x = 0; x < frameWidth; ++x) {
            const std::uint32_t u = originU + static_cast<std::uint32_t>((x - 127) * s.ux) +
                                    static_cast<std::uint32_t>((r - 128) * s.uy);
            const std::uint32_t v = originV + static_cast<std::uint32_t>((x - 127) * s.vx) +
                                    static_cast<std::uint32_t>((r - 128) * s.vy);
            const Pixel expected = middle ? sentinel : texel((u >> 8) & 255, (v >> 8) & 255);
            ASSERT_EQ(framePixel(x, y), expected) << "x " << x << " y " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    AtAngles, FloorSteps,
    ::testing::Values(Steps{256, 0, 256, 0, 0, 255},  // one texture row per pixel
                      Steps{275, 0, 275, 0, 0, 273},
                      Steps{275, 1, 273, 3, -7, 273},  // -1650 >> 8 is -7, not -6
                      Steps{0, 77, 0, 0, 0, 0},        // one texel everywhere
                      Steps{275, 256 + 1, 273, 3, -7, 273}));

TEST_F(Floor, OriginLandsOnColumn127OfRow128AtEveryZoomAndAngle) {
    const std::uint32_t originU = 0x12345678;
    const std::uint32_t originV = 0x9ABCDEF0;
    for (const std::int32_t zoom : {275, 274, -1000, 40000}) {
        for (int angle = 0; angle < 256; angle += 5) {
            drawFloor(originU, originV, zoom, angle);
            ASSERT_EQ(framePixel(127, 128), texel(0x56, 0xDE)) << zoom << " " << angle;
        }
    }
}

TEST_F(Floor, IgnoresCoordinateBitsAboveTheTexel) {
    drawFloor(0x8000, 0xFFFFFF80, 275, 3);
    const Frame before = snapshot();
    drawFloor(0x8000 + 0x70000, 0xFFFFFF80 + 0x10000, 275, 3);
    EXPECT_EQ(firstDifference(snapshot(), before), "");
}

TEST_F(Floor, AdvancesTheTrailPhaseFirst) {
    sceneState.trailPhase = 255;
    drawFloor(0, 0, 275, 0);
    EXPECT_EQ(sceneState.trailPhase, 0);
}

// Four kinds of background pixel: two keys (green 190, whatever red and blue) and two
// non-keys whose other bytes are 190 or whose fourth byte is set.
Pixel backgroundPattern(int x, int y) {
    static constexpr Pixel kinds[] = {pureKey, 0x00FFBEFF, 0x00BEBFBE, 0xFF12BD34};
    return kinds[(x * 7 + y * 3) % 4];
}

bool isKey(Pixel p) {
    return p == pureKey || p == 0x00FFBEFF;
}

TEST_F(Floor, BothBandsOnlyAtKeysThenBackgroundCoversTheRest) {
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            backgroundImage[y * frameWidth + x] = backgroundPattern(x, y);
        }
    }
    indexPictures();
    drawFloor(0x8000, 0, 0, 0);
    const Pixel floorTexel = texel(0x80, 0);
    for (int y = 0; y < frameHeight; ++y) {
        const bool middle = y >= 180 && y < 420;
        for (int x = 0; x < frameWidth; ++x) {
            const bool key = isKey(backgroundPattern(x, y));
            const Pixel expected = !middle && key ? floorTexel : sentinel;
            ASSERT_EQ(framePixel(x, y), expected) << "floor x " << x << " y " << y;
        }
    }

    composeBackground();
    for (int y = 0; y < frameHeight; ++y) {
        const bool middle = y >= 180 && y < 420;
        for (int x = 0; x < frameWidth; ++x) {
            const Pixel background = backgroundPattern(x, y);
            // A non-key pixel is copied whole, fourth byte included.
            const Pixel expected = !isKey(background) ? background : middle ? sentinel : floorTexel;
            ASSERT_EQ(framePixel(x, y), expected) << "composed x " << x << " y " << y;
        }
    }
}

}  // namespace
