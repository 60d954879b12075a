// The party's own words inside each program: the invitation text, the window title and the
// text's two inks, in one read-only block of fixed size and layout. A program built from a
// party folder holds that party's block; a program built once can be given another party's by
// writing over its block in the file (found by its start marker), with no compiler, which is
// what makes one prebuilt program serve every party. The runtime reads the fields in place; the
// tools that make and fill blocks write exactly these bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "assets/archive_format.h"

namespace partyblock {

inline constexpr std::size_t markerBytes = 16;
inline constexpr char startMarker[markerBytes + 1] = "invitation:party";
inline constexpr char endMarker[markerBytes + 1] = "party:invitation";
// Raised whenever the layout changes, so that a filler never writes a block a program does not
// read.
inline constexpr std::uint16_t layoutVersion = 1;
// The window title and its terminating zero.
inline constexpr std::size_t titleSlotBytes = 128;
inline constexpr std::size_t longestTitle = titleSlotBytes - 1;
inline constexpr int textLines = archive::mostPages * archive::pageLines;
// What fills every byte the title and the lines leave unused. Never zero: the web build's
// optimiser drops a run of nine or more zero bytes from the program's data, which would leave
// the block no longer whole in the file; the fields are laid out so that none has such a run.
inline constexpr char unused = archive::lineEnd;

// Little-endian numbers, as every system the intro is built for holds them.
struct PartyBlock {
    char start[markerBytes];
    std::uint16_t version;
    std::uint16_t blockBytes;  // sizeof(PartyBlock)
    std::uint32_t ink;         // 0x00RRGGBB
    std::uint16_t titleBytes;  // before the title's zero
    std::uint16_t lineCount;   // lines of text, whole pages: never zero
    std::uint32_t highlight;   // 0x00RRGGBB; the line count between the inks keeps two black
                               // inks and an empty title to runs of six zeros
    char title[titleSlotBytes];
    // Each line as the renderer reads it: its characters, its '$', then unused bytes.
    char text[textLines][archive::textSlotBytes];
    char end[markerBytes];
};
static_assert(std::endian::native == std::endian::little);
static_assert(offsetof(PartyBlock, ink) == 20 && offsetof(PartyBlock, highlight) == 28 &&
              offsetof(PartyBlock, title) == 32 && offsetof(PartyBlock, text) == 160);
inline constexpr std::size_t blockBytes = sizeof(PartyBlock);
static_assert(blockBytes == 21176 && blockBytes <= 0xFFFF);

}  // namespace partyblock

// The block this program holds; defined by the source the party's tools make.
extern const partyblock::PartyBlock partyBlock;
