#include "app/timeline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "assets/assets.h"
#include "display/display.h"
#include "platform/vector_paths.h"
#include "scene/scene.h"

std::int32_t revealThreshold = 0;
std::int32_t curtainTop = 0;
std::int32_t curtainBottom = 0;
std::int32_t closeTop = 0;
std::int32_t closeBottom = 0;

namespace {

constexpr int curtainStep = 4;
constexpr int closingStep = 2;

using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words4 = std::uint32_t __attribute__((vector_size(16)));

// Sixteen pixels are 48 picture bytes, three vectors: each group of four pixels picks its
// twelve bytes from two neighbouring vectors, and the fourth byte is cleared afterwards.
// Indices 16 to 31 name the second vector's bytes.
#define EXPAND_INDICES_0 0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0
#define EXPAND_INDICES_1 12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0
#define EXPAND_INDICES_2 8, 9, 10, 0, 11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0
#define EXPAND_INDICES_3 20, 21, 22, 0, 23, 24, 25, 0, 26, 27, 28, 0, 29, 30, 31, 0
static_assert(frameWidth % 16 == 0);

// Four pixels' twelve bytes, as three words, into the four pixels.
[[gnu::always_inline]] inline void expandFour(const std::uint32_t* words, Pixel* destination) {
    destination[0] = words[0] & 0xFFFFFF;
    destination[1] = (words[0] >> 24 | words[1] << 8) & 0xFFFFFF;
    destination[2] = (words[1] >> 16 | words[2] << 16) & 0xFFFFFF;
    destination[3] = words[2] >> 8;
}

// One row of blue, green, red bytes into frame pixels, every colour byte first lowered to
// at most limit (255 keeps the picture as it is). The plain path has no byte shuffle and
// takes the pixels out of the bytes' words.
struct ExpandLoop {
    template <VectorPath path>
    PATH_INLINE static void run(const std::uint8_t* source, Pixel* destination,
                                std::uint8_t limit) {
        const Bytes16 ceiling = Bytes16{} + limit;
        const Words4 colourBits = Words4{} + 0x00FFFFFFu;
        for (int x = 0; x < frameWidth; x += 16, source += 48) {
            Bytes16 b0, b1, b2;
            std::memcpy(&b0, source, sizeof b0);
            std::memcpy(&b1, source + 16, sizeof b1);
            std::memcpy(&b2, source + 32, sizeof b2);
            b0 = b0 < ceiling ? b0 : ceiling;
            b1 = b1 < ceiling ? b1 : ceiling;
            b2 = b2 < ceiling ? b2 : ceiling;
            if constexpr (path == VectorPath::plain) {
                std::uint32_t words[12];
                std::memcpy(words, &b0, sizeof b0);
                std::memcpy(words + 4, &b1, sizeof b1);
                std::memcpy(words + 8, &b2, sizeof b2);
                for (int k = 0; k < 4; ++k) {
                    expandFour(words + 3 * k, destination + x + 4 * k);
                }
            } else {
                const Words4 out0 =
                    reinterpret_cast<Words4>(__builtin_shufflevector(b0, b1, EXPAND_INDICES_0)) &
                    colourBits;
                const Words4 out1 =
                    reinterpret_cast<Words4>(__builtin_shufflevector(b0, b1, EXPAND_INDICES_1)) &
                    colourBits;
                const Words4 out2 =
                    reinterpret_cast<Words4>(__builtin_shufflevector(b1, b2, EXPAND_INDICES_2)) &
                    colourBits;
                const Words4 out3 =
                    reinterpret_cast<Words4>(__builtin_shufflevector(b1, b2, EXPAND_INDICES_3)) &
                    colourBits;
                // One store each: stored as one array they would be joined through memory.
                std::memcpy(destination + x, &out0, sizeof out0);
                std::memcpy(destination + x + 4, &out1, sizeof out1);
                std::memcpy(destination + x + 8, &out2, sizeof out2);
                std::memcpy(destination + x + 12, &out3, sizeof out3);
            }
        }
    }
};

void expandRow(const std::uint8_t* source, Pixel* destination, std::uint8_t limit) {
    onVectorPath<ExpandLoop>(source, destination, limit);
}

void copyPictureRows(const Picture24& picture, int firstRow, int rowCount) {
    for (int y = firstRow; y < firstRow + rowCount; ++y) {
        expandRow(pictureRow(picture, y), frameBuffer.data() + y * frameWidth, 255);
    }
    reportDamage(Layer::over, firstRow, firstRow + rowCount, 0, frameWidth);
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

PresentResult present() {
    const PresentResult seen = presentFrame(frameBuffer.data(), frameDamage);
    frameDamage.clear();
    return seen;
}

// The brightest colour byte of each row of the title picture.
std::array<std::uint8_t, frameHeight> titleRowPeak{};

void findTitleRowPeaks() {
    for (int y = 0; y < frameHeight; ++y) {
        const std::uint8_t* row = pictureRow(titlePicture, y);
        titleRowPeak[y] = *std::max_element(row, row + frameWidth * 3);
    }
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

namespace {

void drawRevealFrame(int k) {
    if (k == 0) {
        findTitleRowPeaks();
    }
    const std::int32_t lastThreshold = revealThreshold;
    revealThreshold += 2;
    // Every colour byte becomes min(c, t): the picture brightens from black.
    const auto limit = static_cast<std::uint8_t>(std::min(revealThreshold, std::int32_t{255}));
    for (int y = 0; y < frameHeight; ++y) {
        // A row whose bytes all stayed within the last frame's threshold already shows them as
        // they are, and the new one changes nothing there.
        if (k > 0 && titleRowPeak[y] <= lastThreshold) {
            continue;
        }
        expandRow(pictureRow(titlePicture, y), frameBuffer.data() + y * frameWidth, limit);
        reportDamage(Layer::over, y, y + 1, 0, frameWidth);
    }
}

void drawCurtainFrame() {
    curtainTop -= curtainStep;
    curtainBottom -= curtainStep;
    renderSceneFrame(false);
    copyBottomBand(titlePicture, curtainBottom);
    copyTopBand(titlePicture, curtainTop);
}

void drawClosingFrame() {
    // Past the frame's height a band covers everything; stopping there keeps the heights
    // from overflowing however long Escape is held.
    if (closeTop < frameHeight) {
        closeTop += closingStep;
    }
    if (closeBottom < frameHeight) {
        closeBottom += closingStep;
    }
    renderSceneFrame(true);
    copyBottomBand(closingPicture, closeBottom);
    copyTopBand(closingPicture, closeTop);
}

enum class Phase { reveal, curtain, main, closing, ended };

// Where the timeline stands between two frames.
struct TimelinePosition {
    Phase phase = Phase::reveal;
    // Frames of this phase presented so far (reveal and curtain).
    int frame = 0;
    // The closing sequence's frames still to draw and, after them, to present again.
    int drawsLeft = 0;
    int repeatsLeft = 0;
    TimelineEnd end = TimelineEnd::closed;
};

TimelinePosition position;

void startClosing() {
    position.phase = Phase::closing;
    position.drawsLeft = closingDrawnFrames;
    position.repeatsLeft = closingRepeatedFrames;
}

TimelineEnd endFor(PresentResult seen) {
    switch (seen) {
        case PresentResult::closeRequest:
            return TimelineEnd::closeRequested;
        case PresentResult::windowDestroyed:
            return TimelineEnd::windowDestroyed;
        case PresentResult::lost:
            return TimelineEnd::displayLost;
        default:
            return TimelineEnd::closed;
    }
}

}  // namespace

void startTimeline() {
    position = TimelinePosition{};
}

std::optional<TimelineEnd> stepTimeline() {
    switch (position.phase) {
        case Phase::reveal:
            drawRevealFrame(position.frame);
            break;
        case Phase::curtain:
            drawCurtainFrame();
            break;
        case Phase::main:
            renderSceneFrame(true);
            break;
        case Phase::closing:
            // The last closing frame stays on screen for the repeated presentations.
            if (position.drawsLeft > 0) {
                --position.drawsLeft;
                drawClosingFrame();
            } else {
                --position.repeatsLeft;
            }
            break;
        case Phase::ended:
            return position.end;
    }
    const PresentResult seen = present();
    if (seen == PresentResult::escape) {
        // Escape in any phase starts the closing sequence, and the phase that was running
        // never resumes; within it a further Escape restarts the counts with the bands where
        // they are, so the frames are those of a fresh sequence from these heights.
        startClosing();
        return std::nullopt;
    }
    if (seen != PresentResult::nothing) {
        position.phase = Phase::ended;
        position.end = endFor(seen);
        return position.end;
    }
    switch (position.phase) {
        case Phase::reveal:
            if (++position.frame == revealFrames) {
                position = {.phase = Phase::curtain};
            }
            break;
        case Phase::curtain:
            if (++position.frame == curtainFrames) {
                position = {.phase = Phase::main};
            }
            break;
        case Phase::closing:
            if (position.drawsLeft == 0 && position.repeatsLeft == 0) {
                position.phase = Phase::ended;
                position.end = TimelineEnd::closed;
                return position.end;
            }
            break;
        case Phase::main:
        case Phase::ended:
            break;
    }
    return std::nullopt;
}

TimelineEnd runTimeline() {
    startTimeline();
    for (;;) {
        if (const std::optional<TimelineEnd> end = stepTimeline()) {
            return *end;
        }
    }
}

// One phase alone, for the benchmarks: its frames drawn and presented as the timeline does.
PresentResult runTitleReveal() {
    for (int k = 0; k < revealFrames; ++k) {
        drawRevealFrame(k);
        if (const PresentResult seen = present(); seen != PresentResult::nothing) {
            return seen;
        }
    }
    return PresentResult::nothing;
}

PresentResult runCurtainOpening() {
    for (int k = 0; k < curtainFrames; ++k) {
        drawCurtainFrame();
        if (const PresentResult seen = present(); seen != PresentResult::nothing) {
            return seen;
        }
    }
    return PresentResult::nothing;
}

PresentResult runClosingSequence() {
    for (int k = 0; k < closingPresentations; ++k) {
        if (k < closingDrawnFrames) {
            drawClosingFrame();
        }
        if (const PresentResult seen = present(); seen != PresentResult::nothing) {
            return seen;
        }
    }
    return PresentResult::nothing;
}
