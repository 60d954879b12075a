#include "scene/scene.h"

namespace {

constexpr int upperBandRows = 180;
constexpr int skippedBandRows = 240;
constexpr int drawnRows = 240;
constexpr Pixel greenMask = 0x0000FF00;
constexpr Pixel keyGreenBits = Pixel{keyGreen} << 8;

// The signed 32-bit product shifted with its sign kept, so negative steps round toward minus
// infinity (-1650 >> 8 is -7). Unsigned multiplication keeps an overflowing product defined.
std::int32_t floorStep(std::int32_t zoom, std::int32_t entry) {
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(zoom) *
                                                   static_cast<std::uint32_t>(entry));
    return product >> 8;
}

// Bits 8 to 15 of U pick the texture row and bits 8 to 15 of V the column.
inline Pixel texelAt(std::uint32_t u, std::uint32_t v) {
    return floorTexture[(u & 0xFF00) | ((v >> 8) & 0xFF)];
}

}  // namespace

void drawFloor(std::uint32_t originU, std::uint32_t originV, std::int32_t zoom, int angle) {
    ++sceneState.trailPhase;

    const int a = angle & 255;
    const auto stepUx = static_cast<std::uint32_t>(floorStep(zoom, cos256[a]));
    const auto stepVx = static_cast<std::uint32_t>(floorStep(zoom, sin128[a]));
    const auto stepUy = static_cast<std::uint32_t>(floorStep(zoom, cosShift256[a]));
    const auto stepVy = static_cast<std::uint32_t>(floorStep(zoom, sinShift256[a]));

    // Start 128 steps up and to the left, so the origin lands on column 127 of row 128 (the
    // pixel loop steps before it samples).
    std::uint32_t rowU = originU - 128 * stepUx - 128 * stepUy;
    std::uint32_t rowV = originV - 128 * stepVx - 128 * stepVy;

    for (int r = 0; r < drawnRows; ++r) {
        // The middle band is skipped without stepping the row start, so row 420 continues
        // where row 179 stopped.
        const int y = r < upperBandRows ? r : r + skippedBandRows;
        Pixel* destination = frameBuffer.data() + y * frameWidth;
        std::uint32_t u = rowU;
        std::uint32_t v = rowV;
        if (r < upperBandRows) {
            const Pixel* background = backgroundImage.data() + y * frameWidth;
            for (int x = 0; x < frameWidth; ++x) {
                u += stepUx;
                v += stepVx;
                if ((background[x] & greenMask) == keyGreenBits) {
                    destination[x] = texelAt(u, v);
                }
            }
        } else {
            for (int x = 0; x < frameWidth; ++x) {
                u += stepUx;
                v += stepVx;
                destination[x] = texelAt(u, v);
            }
        }
        rowU += stepUy;
        rowV += stepVy;
    }
}

void composeBackground() {
    for (int i = 0; i < framePixels; ++i) {
        const Pixel pixel = backgroundImage[i];
        if ((pixel & greenMask) != keyGreenBits) {
            frameBuffer[i] = pixel;
        }
    }
}
