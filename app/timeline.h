// Intro driver: the timeline of phases (title reveal, curtain opening, main phase) and the
// closing sequence that Escape starts. Presents every frame through the display and decides
// what each presentation's input means.
#pragma once

#include <cstdint>
#include <optional>

#include "display/display.h"

// The phases' lengths in presentations: the title reveal, then the curtain opening, then the
// main phase until Escape; the closing sequence draws closingDrawnFrames frames and presents
// its last one closingRepeatedFrames times more, and a further Escape within it starts it
// again.
inline constexpr int revealFrames = 256;
inline constexpr int curtainFrames = 60;
inline constexpr int closingDrawnFrames = 200;
inline constexpr int closingRepeatedFrames = 100;
inline constexpr int closingPresentations = closingDrawnFrames + closingRepeatedFrames;
// The first page of the invitation at rest, the trail and boxes in view.
inline constexpr int firstPageRestFrame = 700;

extern std::int32_t revealThreshold;
extern std::int32_t curtainTop;
extern std::int32_t curtainBottom;
extern std::int32_t closeTop;
extern std::int32_t closeBottom;

void resetClosingBands();
void resetCurtains();

enum class TimelineEnd {
    // The closing sequence that Escape started has presented its last frame.
    closed,
    // The window was asked to close (or a headless script wanted no more frames).
    closeRequested,
    // Another client destroyed the window.
    windowDestroyed,
    // The connection to the display server broke.
    displayLost,
};

// The timeline one frame at a time, so that every platform drives it its own way: the native
// loops call stepTimeline until it ends, the browser once per due animation frame.
// startTimeline puts it before the reveal's first frame.
void startTimeline();
// Draws the next frame, presents it and acts on what the presentation saw. Returns the end
// once the timeline has ended (and again on every later call), nothing while it goes on.
std::optional<TimelineEnd> stepTimeline();

// Reveal, curtain opening, the endless main phase and, after Escape, the closing sequence.
TimelineEnd runTimeline();

// One phase alone, drawn and presented as in the timeline, for the benchmarks: each returns
// the first presentation's result other than nothing, at once, or nothing after its frames.
PresentResult runTitleReveal();
PresentResult runCurtainOpening();
PresentResult runClosingSequence();
