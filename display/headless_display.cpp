// The headless presentation: no X server and no shared memory. Every presented frame goes to
// the script's sink, and the script decides at which presentations the input poll sees Escape.
#include <utility>

#include "display/display.h"
#include "display/headless_script.h"

namespace {

HeadlessScript script;
long presentations = 0;
bool windowOpen = false;

}  // namespace

int openWindow(const DisplaySettings&) {
    windowOpen = true;
    return 1;
}

// Every frame goes to the sink whole.
PresentResult presentFrame(const Pixel* frame, const FrameDamage&) {
    if (!windowOpen) {
        return PresentResult::nothing;
    }
    const long index = presentations++;
    if (script.onFrame && !script.onFrame(index, frame)) {
        return PresentResult::closeRequest;
    }
    // The poll belongs to the presentation just made.
    if (script.escapeAt && script.escapeAt(index)) {
        return PresentResult::escape;
    }
    return PresentResult::nothing;
}

void closeWindow() {
    windowOpen = false;
}

// Headless frames are wanted as fast as they can be made.
void setFramePacing(bool) {}

void setHeadlessScript(HeadlessScript newScript) {
    script = std::move(newScript);
    presentations = 0;
}
