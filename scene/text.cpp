#include <algorithm>
#include <array>

#include "scene/scene.h"

namespace {

constexpr int cellWidth = 13;
constexpr int glyphWidth = 12;
constexpr int glyphHeight = 9;
constexpr int stripWidth = 640;
constexpr int unmapped = -1;

// The first strip column of each character's glyph; cells 43 and 48 belong to no character.
constexpr std::array<int, 256> glyphOffsets = [] {
    std::array<int, 256> offsets{};
    offsets.fill(unmapped);
    for (int letter = 0; letter < 26; ++letter) {
        offsets['a' + letter] = cellWidth * letter;
    }
    for (int digit = 0; digit < 10; ++digit) {
        offsets['0' + digit] = cellWidth * (26 + digit);
    }
    const std::pair<char, int> signs[] = {{'#', 36}, {'!', 37}, {'?', 38}, {'-', 39},
                                          {'.', 40}, {'@', 41}, {'/', 42}, {':', 44},
                                          {'_', 45}, {'^', 46}, {')', 47}};
    for (const auto& [sign, cell] : signs) {
        offsets[static_cast<unsigned char>(sign)] = cellWidth * cell;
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
    int penX = x;
    for (const char* c = text; *c != '$'; ++c, penX += cellWidth) {
        if (*c == '[') {
            sceneState.inkColour = sceneState.highlightInk;
        } else if (*c == ']') {
            sceneState.inkColour = sceneState.normalInk;
        } else {
            // A character without a glyph (a space, a comma, a tab) still takes its cell.
            const int glyphOffset = glyphOffsets[static_cast<unsigned char>(*c)];
            if (glyphOffset != unmapped) {
                drawGlyph(glyphOffset, penX, y, sceneState.inkColour);
            }
        }
    }
}
