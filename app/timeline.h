// Intro driver: the timeline of phases (title reveal, curtain opening, main phase) and the
// closing sequence that Escape starts. Presents every frame through the display and decides
// what each presentation's input means.
#pragma once

#include <cstdint>

#include "display/display.h"

extern std::int32_t revealThreshold;
extern std::int32_t curtainTop;
extern std::int32_t curtainBottom;
extern std::int32_t closeTop;
extern std::int32_t closeBottom;

void resetClosingBands();
void resetCurtains();

// Each phase returns the first presentation's result other than nothing, at once, or
// nothing once it has presented all its frames. The closing sequence restarts its counts on
// Escape, so it returns only nothing, a close request, a destroyed window or a lost display.
PresentResult runTitleReveal();
PresentResult runCurtainOpening();
PresentResult runClosingSequence();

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

// Reveal, curtain opening, the endless main phase and, after Escape, the closing sequence.
TimelineEnd runTimeline();
