// Display: puts finished frames on the screen. One implementation is the X11 window with its
// shared-memory image; the other is a headless presentation for capture and tests. Both offer
// the same calls, so the timeline and the scene run unchanged on either.
#pragma once

#include <cstdint>
#include <functional>

#include "assets/assets.h"

// Converts count frame pixels into the screen's pixel format, least significant byte first.
using PixelConverter = void (*)(const Pixel* source, std::uint8_t* destination, int count);

void convertCopy32(const Pixel* source, std::uint8_t* destination, int count);
void convertSwap32(const Pixel* source, std::uint8_t* destination, int count);
void convertRgb24(const Pixel* source, std::uint8_t* destination, int count);
void convertBgr24(const Pixel* source, std::uint8_t* destination, int count);
void convertRgb565(const Pixel* source, std::uint8_t* destination, int count);
void convertBgr565(const Pixel* source, std::uint8_t* destination, int count);
void convertRgb555(const Pixel* source, std::uint8_t* destination, int count);
void convertBgr555(const Pixel* source, std::uint8_t* destination, int count);

// The converter for exactly this format, or nullptr when none fits.
PixelConverter selectConverter(int bitsPerPixel, unsigned long redMask, unsigned long greenMask,
                               unsigned long blueMask);

// What Escape starts. It returns true once it has run to its end (the program then ends), and
// false when it only restarted a closing sequence that is already running.
using EscapeAction = bool (*)();
void setEscapeAction(EscapeAction action);

// Returns 1 when the window and its image are ready, 0 after releasing what it had made.
int openWindow(const char* title, int width, int height);

// Shows one frame and takes at most one input event. Does not return once Escape has run its
// closing sequence to the end: the display is closed and the process ends with status 0.
void presentFrame(const Pixel* frame);

// Takes at most one input event; true when it was Escape and the escape action has finished.
bool pollInput();

void closeWindow();

// The window presents at most 60 frames a second; benchmarks turn that off.
void setFramePacing(bool enabled);

// Headless presentation only: the scripted input and the frame sink.
struct HeadlessScript {
    // Whether the input poll after presentation number index sees an Escape press.
    std::function<bool(long index)> escapeAt;
    // Called with every presented frame, numbered from 0.
    std::function<void(long index, const Pixel* frame)> onFrame;
    // Replaces the end of the process after the closing sequence; may throw to unwind a test.
    std::function<void(long lastIndex)> onEnd;
};
void setHeadlessScript(HeadlessScript script);
long presentedFrames();
