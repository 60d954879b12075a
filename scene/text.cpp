#include <algorithm>
#include <array>

#include "scene/scene.h"

namespace {

constexpr int cellWidth = archive::cellWidth;
constexpr int glyphWidth = archive::glyphWidth;
constexpr int glyphHeight = archive::fontHeight;
constexpr int stripWidth = archive::fontWidth;
constexpr int unmapped = -1;

// The first strip column of each character's glyph, looked up once per character drawn.
constexpr std::array<int, 256> glyphOffsets = [] {
    std::array<int, 256> offsets{};
    offsets.fill(unmapped);
    for (int cell = 0; cell < archive::fontCells; ++cell) {
        offsets[static_cast<unsigned char>(archive::glyphCharacters[cell])] = cellWidth * cell;
    }
    return offsets;
}();

void drawGlyph(int glyphOffset, int penX, int y, Pixel ink) {
    // Only columns left of the frame are meant to be cut (a line sliding in from the left);
    // the other edges are cut too so that no caller can write outside the frame.
    const int firstColumn = std::max(0, -penX);
    const int endColumn = std::min(glyphWidth, frameWidth - penX);
    const int firstRow = std::max(0, -y);
    const int endRow = std::min(glyphHeight, frameHeight - y);
    for (int row = firstRow; row < endRow; ++row) {
        const std::uint8_t* strip = fontStrip.data() + row * stripWidth + glyphOffset;
        Pixel* destination = frameBuffer.data() + (y + row) * frameWidth + penX;
        for (int column = firstColumn; column < endColumn; ++column) {
            if (strip[column] != 0) {
                destination[column] = ink;
            }
        }
    }
}

}  // namespace

void drawTextLine(const char* text, int x, int y) {
    // The glyph cells drawn, from the first to the end of the last: blank lines report none.
    int drawnLeft = frameWidth;
    int drawnRight = 0;
    int penX = x;
    for (const char* c = text; *c != archive::lineEnd; ++c, penX += cellWidth) {
        if (*c == archive::highlightOn) {
            sceneState.inkColour = sceneState.highlightInk;
        } else if (*c == archive::highlightOff) {
            sceneState.inkColour = sceneState.normalInk;
        } else {
            // A character without a glyph (a space, a tab) still takes its cell.
            const int glyphOffset = glyphOffsets[static_cast<unsigned char>(*c)];
            if (glyphOffset != unmapped) {
                drawGlyph(glyphOffset, penX, y, sceneState.inkColour);
                drawnLeft = std::min(drawnLeft, penX);
                drawnRight = penX + glyphWidth;
            }
        }
    }
    reportDamage(Layer::over, y, y + glyphHeight, drawnLeft, drawnRight);
}
