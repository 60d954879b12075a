#include <algorithm>

#include "scene/scene.h"

namespace {

constexpr int boxWidth = 80;
constexpr int boxHeight = 60;
constexpr int boxCount = 8;
constexpr int boxSpacing = 100;
constexpr Pixel boxOutline = 0x000000;
constexpr int boxShade = 30;

constexpr int trailSquares = 23;
constexpr int trailBaseY = 280;
constexpr Pixel squareBorder = 0x7F7F7F;

// Calls f(pixel) for every pixel of the rectangle (inclusive corners) that lies in the frame
// at or below row firstRow.
template <typename F>
void forEachPixel(int left, int top, int right, int bottom, int firstRow, F f) {
    left = std::max(left, 0);
    right = std::min(right, frameWidth - 1);
    top = std::max(top, firstRow);
    bottom = std::min(bottom, frameHeight - 1);
    for (int y = top; y <= bottom; ++y) {
        Pixel* row = frameBuffer.data() + y * frameWidth;
        for (int x = left; x <= right; ++x) {
            f(row[x]);
        }
    }
}

void fill(int left, int top, int right, int bottom, Pixel colour, int firstRow = 0) {
    forEachPixel(left, top, right, bottom, firstRow, [colour](Pixel& p) { p = colour; });
}

// Each of blue, green and red loses 30, wrapping below 0; the fourth byte stays. Bytewise
// subtraction in one word: every byte's top bit is set first so no borrow crosses into the
// next byte, then put right.
Pixel darken(Pixel p) {
    constexpr Pixel topBits = 0x80808080;
    constexpr Pixel shade = boxShade << 16 | boxShade << 8 | boxShade;
    return ((p | topBits) - shade) ^ ((p ^ ~shade) & topBits);
}

Pixel squareFill(std::int32_t width) {
    const auto level = static_cast<Pixel>((3 * width + 100) & 0xFF);
    return level << 16 | level << 8 | level;
}

}  // namespace

void drawBox(std::int32_t x, std::int32_t y) {
    // The outline's right edge and bottom edge lie one past the shaded block.
    reportDamage(Layer::under, y, y + boxHeight + 1, x, x + boxWidth + 1);
    forEachPixel(x, y, x + boxWidth - 1, y + boxHeight - 1, 0, [](Pixel& p) { p = darken(p); });
    fill(x, y, x + boxWidth - 1, y, boxOutline);
    // The bottom and right edges never touch row 0: a box reaching down to row 0 shows there
    // only its shade and its left edge.
    fill(x, y + boxHeight, x + boxWidth - 1, y + boxHeight, boxOutline, 1);
    fill(x + boxWidth, y, x + boxWidth, y + boxHeight - 1, boxOutline, 1);
    fill(x, y, x, y + boxHeight - 1, boxOutline);
}

void drawBoxes() {
    const int phase = sceneState.wavePhase;
    const int lift = sin96[(phase + 32) & 255];
    for (int k = 0; k < boxCount; ++k) {
        const int sway = sin96[(2 * phase + 32 * (k + 1)) & 255];
        drawBox(sceneState.boxBaseX + sway, sceneState.boxBaseY + lift + boxSpacing * k);
    }
}

void drawSquare(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    reportDamage(Layer::over, y, y + height, x, x + width);
    const int right = x + width - 1;
    const int bottom = y + height - 1;
    fill(x + 1, y + 1, right - 1, bottom - 1, squareFill(width));
    fill(x, y, right, y, squareBorder);
    fill(x, bottom, right, bottom, squareBorder);
    fill(right, y, right, bottom, squareBorder);
    fill(x, y, x, bottom, squareBorder);
}

void drawSquareTrail() {
    const int wave = sceneState.wavePhase;
    const int trail = 3 * sceneState.trailPhase;
    // Smallest first, so each larger square covers the smaller ones.
    for (int i = 1; i <= trailSquares; ++i) {
        const int size = 2 * i + 1;
        const int x = sceneState.trailOffsetX + sin96[(16 * i + wave + trail) & 255];
        const int y = trailBaseY + sin2x70[(32 + 12 * i + trail) & 255];
        drawSquare(x, y, size, size);
    }
}
