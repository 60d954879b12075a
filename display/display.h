// Display: puts finished frames on the screen. Four implementations offer the same calls, so
// the timeline and the scene run unchanged on each: the X11 window with its shared-memory images
// (display/x11/), the Win32 window drawn with GDI (win32_display.cpp), the browser's canvas
// (web_display.cpp), and a headless presentation for the capture and the tests
// (headless_display.cpp). What they share whatever the system (the frame rate, the fit of a
// scale to the screen, the 60-a-second clock) is in display/presentation.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/assets.h"
#include "assets/frame_damage.h"
#include "display/presentation.h"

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
// The bytes red, green, blue and an opaque alpha, as a canvas holds them.
void convertRgba32(const Pixel* source, std::uint8_t* destination, int count);

// Where the enlarged frame goes in a window: the largest whole factor up to largest with
// which it fits (1 when even the frame itself does not), centred, the rest left black.
struct FramePlacement {
    int factor = 1;
    int left = 0;
    int top = 0;
    bool operator==(const FramePlacement&) const = default;
};
FramePlacement placeFrame(int windowWidth, int windowHeight, int largest);

// One frame row of count pixels (at most frameWidth) enlarged by factor (1 to
// largestScaleFactor), nearest neighbour: every pixel repeated factor times across, the row
// factor times down, image rows destinationStride bytes apart.
void convertScaledRow(PixelConverter converter, int bytesPerPixel, int factor, const Pixel* source,
                      std::uint8_t* destination, std::ptrdiff_t destinationStride, int count);

// The converter for exactly this format, or nullptr when none fits.
PixelConverter selectConverter(int bitsPerPixel, unsigned long redMask, unsigned long greenMask,
                               unsigned long blueMask);

// A frame put on screen at a refresh: the refresh it asked for, the one the server put it on,
// and, for a frame handed to the server ahead, how long before the refresh asked for it went
// (by the display's clock; 0 for one put after its refresh).
struct RefreshReport {
    std::int64_t asked = 0;
    std::int64_t shown = 0;
    std::int64_t aheadMicroseconds = 0;
};

// What the window is opened with; one record, so options can join it without new calls.
struct DisplaySettings {
    const char* title = "";
    // The frame's size.
    int width = 0;
    int height = 0;
    // The whole screen at the desktop's resolution, the frame enlarged by the largest whole
    // factor that fits, centred on black, the pointer hidden.
    bool fullscreen = false;
    // Otherwise a window this many times the frame's size (1 to largestScaleFactor), the
    // frame enlarged to fill it.
    int scale = 1;
    // Frames go on screen at the display's refreshes where the server tells them; false paces
    // by the 60-a-second clock, as on a server that does not.
    bool followRefresh = true;
    // Told of each frame put on screen at a refresh, once the server has said so (frames handed
    // over ahead are told of in a later presentation, or at closing); for tests and benchmarks.
    void (*onRefresh)(const RefreshReport& report) = nullptr;
};

// Returns 1 when the window and its images are ready, 0 after releasing what it had made.
int openWindow(const DisplaySettings& settings);

// What a presentation saw after showing its frame: it takes every input event queued and tells
// the most urgent, so that Escape and the close button act at the next frame whatever else
// came before them. In rising order of urgency.
enum class PresentResult {
    nothing,
    escape,
    // The window manager's close button, or a script that wants no more frames.
    closeRequest,
    // Another client destroyed the window; nothing more can be shown.
    windowDestroyed,
    // The connection to the server broke; nothing more can be shown.
    lost,
};

inline PresentResult moreUrgent(PresentResult a, PresentResult b) {
    return a < b ? b : a;
}

// Shows one frame (imageWidth x imageHeight pixels, row after row) and returns what it saw.
// changed names where frame may differ from the frame presented before it: only that is
// converted and sent. Without an open window it shows nothing and returns nothing.
PresentResult presentFrame(const Pixel* frame, const FrameDamage& changed);

void closeWindow();

// The window presents at most 60 frames a second (one a refresh, or by the clock); benchmarks
// turn that off.
void setFramePacing(bool enabled);
