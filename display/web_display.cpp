// The browser's display: each presented frame is converted into the canvas's byte order
// (red, green, blue, opaque alpha, by the shared converters) in a buffer the page puts on its
// canvas after the animation frame's steps, together with the rows that changed since it last did.
// The page queues the Escape presses; a presentation takes all that are queued, as the window's
// poll does.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "display/display.h"
#include "display/web_display.h"

namespace {

bool windowOpen = false;
std::array<std::uint8_t, framePixels * 4> canvasPixels{};
// Rows changed since the page last took them; changedTop >= changedBottom: none.
int changedTop = frameHeight;
int changedBottom = 0;
int escapesQueued = 0;
// The next presentation converts the whole frame, as the first one in a new window does.
bool wholeNext = true;

}  // namespace

int openWindow(const DisplaySettings&) {
    windowOpen = true;
    restartPresentation();
    return 1;
}

PresentResult presentFrame(const Pixel* frame, const FrameDamage& changed) {
    if (!windowOpen) {
        return PresentResult::nothing;
    }
    static const FrameDamage whole = [] {
        FrameDamage all;
        all.markAll();
        return all;
    }();
    const FrameDamage& converted = wholeNext ? whole : changed;
    wholeNext = false;
    for (int y = 0; y < frameHeight; ++y) {
        const ColumnSpan span = converted.rows[y];
        if (span.empty()) {
            continue;
        }
        const int offset = y * frameWidth + span.left;
        convertRgba32(frame + offset, canvasPixels.data() + offset * 4, span.right - span.left);
        changedTop = std::min(changedTop, y);
        changedBottom = std::max(changedBottom, y + 1);
    }
    if (escapesQueued > 0) {
        escapesQueued = 0;
        return PresentResult::escape;
    }
    return PresentResult::nothing;
}

void closeWindow() {
    windowOpen = false;
}

// The page paces the frames by its animation frames.
void setFramePacing(bool) {}

void queueEscape() {
    ++escapesQueued;
}

void restartPresentation() {
    escapesQueued = 0;
    wholeNext = true;
}

extern "C" {

EMSCRIPTEN_KEEPALIVE const std::uint8_t* webCanvasPixels() {
    return canvasPixels.data();
}

// The rows changed since the last call, as top * 65536 + bottom; 0 when none did.
EMSCRIPTEN_KEEPALIVE int webTakeChangedRows() {
    const int rows = changedTop < changedBottom ? changedTop * 65536 + changedBottom : 0;
    changedTop = frameHeight;
    changedBottom = 0;
    return rows;
}

}  // extern "C"
