// The intro's start-up, in its fixed order, shared by the intro, the capture, the tests and
// the benchmarks so that each runs the timeline from the same state.
#pragma once

#include "assets/assets.h"
#include "assets/party_block.h"
#include "display/display.h"

// The window's title, from the party's block; the tests look for the window by it.
inline const char* const windowTitle = partyBlock.title;

struct StartUpSettings {
    // nullptr when the archive's pictures and font are already in place (tests draw their own).
    const char* archivePath = "data.kvz";
    // The module to play from the sound kit's own thread; nullptr plays nothing.
    const char* modulePath = "module.xm";
    // Whether a window is opened at all: the stage benchmarks draw without one.
    bool openDisplay = true;
    DisplaySettings display{windowTitle, frameWidth, frameHeight};
};

enum class StartUpResult { ready, archiveUnreadable, noWindow };

// What every program of the intro says for StartUpResult::archiveUnreadable.
inline constexpr char archiveUnreadableLine[] = "Error reading data, get a fresh copy.";

StartUpResult startUp(const StartUpSettings& settings);
