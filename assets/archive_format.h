// Layout of the data archive "data.kvz": seven entries of fixed size, back to back, with no
// header or directory, and the rules of what the intro shows from it: the hole colour, the font
// cells and the text's lines. The runtime and the tools that make its data both read them here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace archive {

inline constexpr std::size_t fontBytes = 5760;          // entry 1: font strip 640 x 9
inline constexpr std::size_t opaqueBytes2 = 307200;     // entry 2: filler, never read
inline constexpr std::size_t opaqueBytes3 = 38120;      // entry 3: filler, never read
inline constexpr std::size_t backgroundBytes = 308507;  // entry 4: colour-mapped 640 x 480
inline constexpr std::size_t picture24Bytes = 921644;   // entries 5 and 6: 24-bit 640 x 480
inline constexpr std::size_t textureBytes = 66322;      // entry 7: colour-mapped 256 x 256

inline constexpr std::size_t fontOffset = 0;
inline constexpr std::size_t opaqueOffset2 = fontOffset + fontBytes;
inline constexpr std::size_t opaqueOffset3 = opaqueOffset2 + opaqueBytes2;
inline constexpr std::size_t backgroundOffset = opaqueOffset3 + opaqueBytes3;
inline constexpr std::size_t closingOffset = backgroundOffset + backgroundBytes;
inline constexpr std::size_t titleOffset = closingOffset + picture24Bytes;
inline constexpr std::size_t textureOffset = titleOffset + picture24Bytes;
inline constexpr std::size_t totalBytes = textureOffset + textureBytes;
static_assert(totalBytes == 2569197);

// Inside a picture entry (an uncompressed TGA file): the 18-byte header is skipped unread.
inline constexpr std::size_t tgaHeaderBytes = 18;
inline constexpr std::size_t colourMapOffset = 18;  // 256 entries of 3 bytes
inline constexpr std::size_t indexedPixelOffset = 786;
inline constexpr std::size_t picture24PixelOffset = 18;
inline constexpr std::size_t tgaFooterBytes = 26;
inline constexpr std::size_t tgaExtensionBytes = 495;

// The pictures' sizes.
inline constexpr int frameWidth = 640;
inline constexpr int frameHeight = 480;
inline constexpr int textureSize = 256;

// A background pixel whose green byte is this is a hole, whatever its red and blue: the floor
// shows through it.
inline constexpr std::uint8_t keyGreen = 190;
// Rows holeFreeTop to holeFreeBottom of the background lie under the sliding text and are
// never cleared, so a hole there would keep the text of earlier frames.
inline constexpr int holeFreeTop = 180;
inline constexpr int holeFreeBottom = 419;

// The font strip: 640 x 9, one byte a pixel, any byte but 0 is ink. Cell k starts at column
// 13 k; its glyph is the first 12 columns, the 13th is never read.
inline constexpr int fontWidth = 640;
inline constexpr int fontHeight = 9;
inline constexpr int cellWidth = 13;
inline constexpr int glyphWidth = 12;
inline constexpr int fontCells = fontWidth / cellWidth;  // 49; columns 637 to 639 are unused

// The glyph map: the character at position k draws cell k.
inline constexpr std::string_view glyphCharacters =
    "abcdefghijklmnopqrstuvwxyz0123456789#!?-.@/,:_^)'";
static_assert(glyphCharacters.size() == fontCells);

// The cell a character draws, or -1 for one without a glyph.
constexpr int glyphCell(char c) {
    const auto at = glyphCharacters.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The invitation text: pages of 14 lines shown one after another, 1 to 30 pages. A line
// holds at most 36 cells; the renderer stops at '$', '[' and ']' switch to the highlight ink
// and back and take a cell each, as a space does.
inline constexpr int pageLines = 14;
inline constexpr int mostPages = 30;
inline constexpr int longestLine = 36;
inline constexpr int textSlotBytes = 50;  // a line, its '$' and zeros
inline constexpr char lineEnd = '$';
inline constexpr char highlightOn = '[';
inline constexpr char highlightOff = ']';
// The text's inks, 0x00RRGGBB, unless the party's settings choose others.
inline constexpr std::uint32_t defaultInk = 0x000000;
inline constexpr std::uint32_t defaultHighlight = 0xF51029;
// The last line of the first page tells the viewer how to leave.
inline constexpr int exitHintLine = 13;
inline constexpr std::string_view exitHint = "press escape to exit";
static_assert(longestLine < textSlotBytes && exitHintLine < pageLines);

}  // namespace archive
