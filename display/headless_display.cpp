// The headless presentation: no X server and no shared memory. Every presented frame goes to
// the script's sink, and the script decides at which presentations the input poll sees Escape.
#include <cstdlib>
#include <utility>

#include "display/display.h"

namespace {

EscapeAction escapeAction = nullptr;
HeadlessScript script;
long presentations = 0;

}  // namespace

void setEscapeAction(EscapeAction action) {
    escapeAction = action;
}

int openWindow(const char*, int, int) {
    return 1;
}

void presentFrame(const Pixel* frame) {
    const long index = presentations;
    if (script.onFrame) {
        script.onFrame(index, frame);
    }
    ++presentations;
    if (!pollInput()) {
        return;
    }
    closeWindow();
    // The escape action has presented its own frames by now: the end is the last of them.
    if (script.onEnd) {
        script.onEnd(presentations - 1);
    }
    std::exit(0);
}

bool pollInput() {
    // The poll belongs to the presentation just made.
    const long index = presentations - 1;
    if (!script.escapeAt || !script.escapeAt(index)) {
        return false;
    }
    return escapeAction != nullptr && escapeAction();
}

void closeWindow() {}

// Headless frames are wanted as fast as they can be made.
void setFramePacing(bool) {}

void setHeadlessScript(HeadlessScript newScript) {
    script = std::move(newScript);
    presentations = 0;
}

long presentedFrames() {
    return presentations;
}
