// Where the scene draws in the frame: the places its drawing steps use, written once, so that
// the build's layout sheet shows them as they are.
#pragma once

namespace layout {

// The text: 14 lines of 13-pixel cells, from column textRestX while a page rests; the first
// line's glyphs start at row firstLineY and each next one lineSpacing rows lower, but the
// last sits at lastLineY, two rows higher than the spacing would put it.
inline constexpr int textRestX = 10;
inline constexpr int firstLineY = 210;
inline constexpr int lineSpacing = 12;
inline constexpr int lastLineY = 364;

// The square trail at rest: square i (1 to trailSquares, 2 i + 1 pixels wide) has its corner
// trailSwayX either way of trailRestX and trailSwayY either way of trailBaseY.
inline constexpr int trailRestX = 480;
inline constexpr int trailBaseY = 280;
inline constexpr int trailSquares = 23;
inline constexpr int trailSwayX = 96;  // sin96's reach
inline constexpr int trailSwayY = 70;  // sin2x70's reach

// The boxes: boxWidth x boxHeight with their outline one pixel past, their left edge
// boxSwayX either way of boxBaseX, one over another down the whole frame.
inline constexpr int boxBaseX = 100;
inline constexpr int boxWidth = 80;
inline constexpr int boxHeight = 60;
inline constexpr int boxSwayX = 96;  // sin96's reach

// The web page's start screen letters "click to start" over the dimmed title picture in rows
// startBandTop to the frame's foot: a party's own title keeps its lettering out of them.
inline constexpr int startBandTop = 456;

}  // namespace layout
