#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

// Four pixels and four of their strip bytes, as vectors of the compiler's own (every path has
// 16-byte vectors); loads and stores go through memcpy, so nothing needs alignment.
using Lanes4 = std::uint32_t __attribute__((vector_size(16)));
using StripBytes4 = std::uint8_t __attribute__((vector_size(4)));
static_assert(glyphWidth % 4 == 0);

// A glyph row whole: each pixel the strip marks takes the ink, the rest keep the frame's, four
// at a time with no branch on the glyph's bits.
void drawGlyphRow(const std::uint8_t* strip, Pixel* destination, Pixel ink) {
    for (int column = 0; column < glyphWidth; column += 4) {
        StripBytes4 bytes;
        std::memcpy(&bytes, strip + column, sizeof bytes);
        const auto marked = reinterpret_cast<Lanes4>(__builtin_convertvector(bytes, Lanes4) != 0);
        Lanes4 pixels;
        std::memcpy(&pixels, destination + column, sizeof pixels);
        pixels = (pixels & ~marked) | (ink & marked);
        std::memcpy(destination + column, &pixels, sizeof pixels);
    }
}

// Each glyph row only within the columns window names for its frame row, when there is one.
void drawGlyph(int glyphOffset, int penX, int y, Pixel ink, const FrameDamage* window) {
    // Only columns left of the frame are meant to be cut (a line sliding in from the left);
    // the other edges are cut too so that no caller can write outside the frame.
    const int firstColumn = std::max(0, -penX);
    const int endColumn = std::min(glyphWidth, frameWidth - penX);
    const int firstRow = std::max(0, -y);
    const int endRow = std::min(glyphHeight, frameHeight - y);
    for (int row = firstRow; row < endRow; ++row) {
        int first = firstColumn;
        int end = endColumn;
        if (window != nullptr) {
            const ColumnSpan allowed = window->rows[y + row];
            first = std::max(first, allowed.left - penX);
            end = std::min(end, allowed.right - penX);
        }
        if (first >= end) {
            continue;
        }
        const std::uint8_t* strip = fontStrip.data() + row * stripWidth + glyphOffset;
        Pixel* destination = frameBuffer.data() + (y + row) * frameWidth + penX;
        if (first == 0 && end == glyphWidth) {
            drawGlyphRow(strip, destination, ink);
            continue;
        }
        for (int column = first; column < end; ++column) {
            if (strip[column] != 0) {
                destination[column] = ink;
            }
        }
    }
}

}  // namespace

ColumnSpan drawTextGlyphs(const char* text, int x, int y, const FrameDamage* window) {
    // The glyph cells drawn, from the first to the end of the last: blank lines have none.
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
                drawGlyph(glyphOffset, penX, y, sceneState.inkColour, window);
                drawnLeft = std::min(drawnLeft, penX);
                drawnRight = penX + glyphWidth;
            }
        }
    }
    // Cut to the frame, as the damage it names is.
    drawnLeft = std::clamp(drawnLeft, 0, frameWidth);
    drawnRight = std::clamp(drawnRight, 0, frameWidth);
    return {static_cast<std::uint16_t>(drawnLeft), static_cast<std::uint16_t>(drawnRight)};
}

void drawTextLine(const char* text, int x, int y) {
    const ColumnSpan drawn = drawTextGlyphs(text, x, y, nullptr);
    reportDamage(Layer::over, y, y + glyphHeight, drawn.left, drawn.right);
}
