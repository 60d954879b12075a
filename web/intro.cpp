// The intro in the browser: the page calls these. Start-up is the intro's own, from the files
// the page has written; then one timeline frame per call, which the page makes at 60 frames a
// second of its animation frames.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "app/startup.h"
#include "app/timeline.h"
#include "assets/archive_format.h"
#include "assets/assets.h"
#include "display/display.h"
#include "display/refresh_schedule.h"
#include "display/web_display.h"
#include "scene/layout.h"
#include "scene/scene.h"

namespace {

constexpr const char* startText = "[click] to start$";
constexpr int startTextCells = 14;
// Centred in the band the layout keeps free of the title's own lettering.
constexpr int startTextY =
    layout::startBandTop + (frameHeight - layout::startBandTop - archive::fontHeight) / 2;
constexpr Pixel startInk = 0x00FFFFFF;

FramePlacement placed;

}  // namespace

extern "C" {

// What the page needs to know of the frame: its size and how often one is due.
EMSCRIPTEN_KEEPALIVE int webFrameWidth() {
    return frameWidth;
}

EMSCRIPTEN_KEEPALIVE int webFrameHeight() {
    return frameHeight;
}

EMSCRIPTEN_KEEPALIVE double webFramePeriodMicroseconds() {
    return framePeriodMicroseconds;
}

// The invitation's pages as the timeline shows them: how many frames each is shown for, and
// the frame the first one rests at.
EMSCRIPTEN_KEEPALIVE int webPageFrames() {
    return pageFrames;
}

EMSCRIPTEN_KEEPALIVE int webFirstRestFrame() {
    return firstPageRestFrame;
}

// Where the frame goes in an area of width x height device pixels: the largest whole factor up
// to the largest the intro enlarges by, and its left and top edges, as three ints; factor 0
// when even the frame does not fit.
EMSCRIPTEN_KEEPALIVE const int* webPlaceFrame(int width, int height) {
    placed = width < frameWidth || height < frameHeight
                 ? FramePlacement{.factor = 0}
                 : placeFrame(width, height, largestScaleFactor);
    static_assert(sizeof(FramePlacement) == 3 * sizeof(int));
    return &placed.factor;
}

// 0: ready; 1: the data is not a readable archive; 2: no display.
EMSCRIPTEN_KEEPALIVE int webStartUp() {
    const StartUpSettings settings{.archivePath = "/data.kvz", .modulePath = "/module.xm"};
    switch (startUp(settings)) {
        case StartUpResult::ready:
            return 0;
        case StartUpResult::archiveUnreadable:
            return 1;
        case StartUpResult::noWindow:
            break;
    }
    return 2;
}

// The line the page shows for what webStartUp returned: the desktop program's, naming the file.
EMSCRIPTEN_KEEPALIVE const char* webStartUpLine(int result) {
    static const std::string unreadable = std::string(archiveUnreadableLine) + " (data.kvz)";
    return result == 1 ? unreadable.c_str() : "The intro could not open its display.";
}

// The title picture at a quarter of its brightness, lettered with the intro's own font.
EMSCRIPTEN_KEEPALIVE void webShowStartScreen() {
    for (int y = 0; y < frameHeight; ++y) {
        const std::uint8_t* row = pictureRow(titlePicture, y);
        for (int x = 0; x < frameWidth; ++x) {
            const std::uint8_t* bgr = row + x * 3;
            frameBuffer[y * frameWidth + x] = static_cast<Pixel>(bgr[0] >> 2) |
                                              static_cast<Pixel>(bgr[1] >> 2) << 8 |
                                              static_cast<Pixel>(bgr[2] >> 2) << 16;
        }
    }
    const SceneState kept = sceneState;
    sceneState.inkColour = startInk;
    sceneState.normalInk = startInk;
    drawTextLine(startText, (frameWidth - startTextCells * archive::cellWidth) / 2, startTextY);
    sceneState = kept;
    restartPresentation();
    presentFrame(frameBuffer.data(), FrameDamage{});
}

// The timeline from its start, every part of the scene as start-up left it.
EMSCRIPTEN_KEEPALIVE void webStartTimeline() {
    resetScene();
    resetClosingBands();
    resetCurtains();
    restartPresentation();
    startTimeline();
}

// One frame: -1 while the intro goes on, else how it ended (0: the closing sequence is over).
EMSCRIPTEN_KEEPALIVE int webStepTimeline() {
    const std::optional<TimelineEnd> end = stepTimeline();
    return end ? static_cast<int>(*end) : -1;
}

EMSCRIPTEN_KEEPALIVE void webPressEscape() {
    queueEscape();
}

}  // extern "C"

extern "C" EMSCRIPTEN_KEEPALIVE const char* webTitle() {
    return windowTitle;
}
