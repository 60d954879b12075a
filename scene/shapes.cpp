#include <algorithm>

#include "scene/layout.h"
#include "scene/scene.h"

namespace {

using layout::boxHeight;
using layout::boxWidth;
constexpr int boxCount = 8;
constexpr int boxSpacing = 100;
constexpr Pixel boxOutline = 0x000000;
constexpr int boxShade = 30;

using layout::trailBaseY;
using layout::trailSquares;
constexpr Pixel squareBorder = 0x7F7F7F;

// Rows first to last (inclusive) that a shape may touch.
struct RowWindow {
    int first;
    int last;
};
constexpr RowWindow wholeFrame{0, frameHeight - 1};

// Calls f(pixel) for every pixel of the rectangle (inclusive corners) that lies in the frame
// and in the window of rows.
template <typename F>
void forEachPixel(int left, int top, int right, int bottom, RowWindow rows, F f) {
    left = std::max(left, 0);
    right = std::min(right, frameWidth - 1);
    top = std::max({top, rows.first, 0});
    bottom = std::min({bottom, rows.last, frameHeight - 1});
    for (int y = top; y <= bottom; ++y) {
        Pixel* row = frameBuffer.data() + y * frameWidth;
        for (int x = left; x <= right; ++x) {
            f(row[x]);
        }
    }
}

void fill(int left, int top, int right, int bottom, Pixel colour, RowWindow rows = wholeFrame) {
    forEachPixel(left, top, right, bottom, rows, [colour](Pixel& p) { p = colour; });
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

// The box at (x, y) as far as it lies in the window of rows.
void drawBoxRows(std::int32_t x, std::int32_t y, RowWindow rows) {
    // The outline's right edge and bottom edge lie one past the shaded block.
    reportDamage(Layer::under, std::max(y, rows.first), std::min(y + boxHeight, rows.last) + 1, x,
                 x + boxWidth + 1);
    forEachPixel(x, y, x + boxWidth - 1, y + boxHeight - 1, rows, [](Pixel& p) { p = darken(p); });
    fill(x, y, x + boxWidth - 1, y, boxOutline, rows);
    // The bottom and right edges never touch row 0: a box reaching down to row 0 shows there
    // only its shade and its left edge.
    const RowWindow belowRow0{std::max(rows.first, 1), rows.last};
    fill(x, y + boxHeight, x + boxWidth - 1, y + boxHeight, boxOutline, belowRow0);
    fill(x + boxWidth, y, x + boxWidth, y + boxHeight - 1, boxOutline, belowRow0);
    fill(x, y, x, y + boxHeight - 1, boxOutline, rows);
}

}  // namespace

void drawBox(std::int32_t x, std::int32_t y) {
    drawBoxRows(x, y, wholeFrame);
}

// composeBackground lays the picture over every box pixel that is not a hole, in the same
// frame, so a row of a box with no hole under it never shows: each box is drawn only from its
// first row with a hole to its last.
void drawBoxes() {
    const int phase = sceneState.wavePhase;
    const int lift = sin96[(phase + 32) & 255];
    for (int k = 0; k < boxCount; ++k) {
        const int sway = sin96[(2 * phase + 32 * (k + 1)) & 255];
        const int x = sceneState.boxBaseX + sway;
        const int y = sceneState.boxBaseY + lift + boxSpacing * k;
        RowWindow shown{y, y + boxHeight};
        while (shown.first <= shown.last && !rowHasHoles(shown.first, x, x + boxWidth + 1)) {
            ++shown.first;
        }
        while (shown.last >= shown.first && !rowHasHoles(shown.last, x, x + boxWidth + 1)) {
            --shown.last;
        }
        if (shown.first <= shown.last) {
            drawBoxRows(x, y, shown);
        }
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
