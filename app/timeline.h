// Intro driver: the timeline of phases (title reveal, curtain opening, main phase) and the
// closing sequence that Escape starts. Presents every frame through the display.
#pragma once

#include <cstdint>

// The window's title, leading space included.
inline constexpr const char* windowTitle = " ( Kestrel and FLINT ) - KVZ IV Invitation - ( Zu! )";

extern std::int32_t revealThreshold;
extern std::int32_t curtainTop;
extern std::int32_t curtainBottom;
extern std::int32_t closeTop;
extern std::int32_t closeBottom;

void resetClosingBands();
void resetCurtains();

void runTitleReveal();
void runCurtainOpening();
// Returns true after its last presentation; false when it restarted a sequence already running.
bool runClosingSequence();

// Reveal, curtain opening and the endless main phase. Ends only through the display.
[[noreturn]] void runTimeline();
