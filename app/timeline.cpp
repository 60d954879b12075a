#include "app/timeline.h"

#include <algorithm>

#include "assets/assets.h"
#include "display/display.h"
#include "scene/scene.h"

std::int32_t revealThreshold = 0;
std::int32_t curtainTop = 0;
std::int32_t curtainBottom = 0;
std::int32_t closeTop = 0;
std::int32_t closeBottom = 0;

namespace {

constexpr int revealFrames = 256;
constexpr int curtainFrames = 60;
constexpr int curtainStep = 4;
constexpr int closingDrawnFrames = 200;
constexpr int closingRepeatedFrames = 100;
constexpr int closingStep = 2;

bool closingRunning = false;
int closingDrawsLeft = 0;
int closingRepeatsLeft = 0;

void copyPictureRows(const Picture24& picture, int firstRow, int rowCount) {
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
        const std::uint8_t* source = pictureRow(picture, y);
        Pixel* destination = frameBuffer.data() + y * frameWidth;
        for (int x = 0; x < frameWidth; ++x, source += 3) {
            destination[x] = Pixel{source[0]} | Pixel{source[1]} << 8 | Pixel{source[2]} << 16;
        }
    }
}

// A band of height h covers the top h rows or the bottom h rows; beyond the frame it stops.
void copyTopBand(const Picture24& picture, std::int32_t height) {
    if (height > 0) {
        copyPictureRows(picture, 0, std::min(height, std::int32_t{frameHeight}));
    }
}

void copyBottomBand(const Picture24& picture, std::int32_t height) {
    if (height > 0) {
        const int rows = std::min(height, std::int32_t{frameHeight});
        copyPictureRows(picture, frameHeight - rows, rows);
    }
}

void present() {
    presentFrame(frameBuffer.data());
}

}  // namespace

void resetClosingBands() {
    closeTop = -3;
    closeBottom = -2;
}

void resetCurtains() {
    revealThreshold = 0;
    curtainTop = 249;
    curtainBottom = 250;
}

void runTitleReveal() {
    for (int k = 0; k < revealFrames; ++k) {
        revealThreshold += 2;
        // Every colour byte becomes min(c, t): the picture brightens from black.
        std::array<std::uint8_t, 256> limit;
        for (int c = 0; c < 256; ++c) {
            limit[c] = static_cast<std::uint8_t>(std::min(c, int{revealThreshold}));
        }
        for (int y = 0; y < frameHeight; ++y) {
            const std::uint8_t* source = pictureRow(titlePicture, y);
            Pixel* destination = frameBuffer.data() + y * frameWidth;
            for (int x = 0; x < frameWidth; ++x, source += 3) {
                destination[x] = Pixel{limit[source[0]]} | Pixel{limit[source[1]]} << 8 |
                                 Pixel{limit[source[2]]} << 16;
            }
        }
        present();
    }
}

void runCurtainOpening() {
    for (int k = 0; k < curtainFrames; ++k) {
        curtainTop -= curtainStep;
        curtainBottom -= curtainStep;
        renderSceneFrame(false);
        copyBottomBand(titlePicture, curtainBottom);
        copyTopBand(titlePicture, curtainTop);
        present();
    }
}

bool runClosingSequence() {
    // An Escape seen while the sequence runs restarts its counts rather than nesting another
    // run: the frames shown are the same, and a key held down cannot deepen the stack.
    closingDrawsLeft = closingDrawnFrames;
    closingRepeatsLeft = closingRepeatedFrames;
    if (closingRunning) {
        return false;
    }
    closingRunning = true;
    while (closingDrawsLeft > 0 || closingRepeatsLeft > 0) {
        if (closingDrawsLeft > 0) {
            --closingDrawsLeft;
            // Past the frame's height a band covers everything; stopping there keeps the
            // heights from overflowing however long Escape is held.
            if (closeTop < frameHeight) {
                closeTop += closingStep;
            }
            if (closeBottom < frameHeight) {
                closeBottom += closingStep;
            }
            renderSceneFrame(true);
            copyBottomBand(closingPicture, closeBottom);
            copyTopBand(closingPicture, closeTop);
        } else {
            --closingRepeatsLeft;
        }
        present();
    }
    closingRunning = false;
    return true;
}

void runTimeline() {
    runTitleReveal();
    runCurtainOpening();
    for (;;) {
        renderSceneFrame(true);
        present();
    }
}
