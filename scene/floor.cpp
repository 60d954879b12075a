#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "scene/scene.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Wider copies of the pixel loops, chosen at load time where the processor has them.
#define WIDE_PATHS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define WIDE_PATHS
#endif

// Vectors never cross a call into another file, so the warning that their calling
// convention differs between the clones does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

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

// A piece of one drawn row, count pixels from (u, v): pixel x samples the texel x + 1 steps
// on. Every texel is fetched and the background's key decides which value is kept, so the
// loop has no branch.
template <bool keyedOnly>
void drawFloorRowPlain(Pixel* destination, const Pixel* background, std::uint32_t u,
                       std::uint32_t v, std::uint32_t stepU, std::uint32_t stepV, int count) {
    const Pixel* texture = floorTexture.data();
    for (int x = 0; x < count; ++x) {
        const std::uint32_t step = static_cast<std::uint32_t>(x) + 1;
        const std::uint32_t texelU = u + step * stepU;
        const std::uint32_t texelV = v + step * stepV;
        const Pixel texel = texture[(texelU & 0xFF00) | ((texelV >> 8) & 0xFF)];
        if constexpr (keyedOnly) {
            const bool key = (background[x] & greenMask) == keyGreenBits;
            destination[x] = key ? texel : destination[x];
        } else {
            destination[x] = texel;
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same piece of row (count a multiple of 8) eight pixels at a time with the processor's gather:
// in the upper band only the key lanes fetch their texel, the other lanes keep what the frame
// holds.
template <bool keyedOnly>
__attribute__((target("avx2"))) void drawFloorRowGathered(Pixel* destination,
                                                          const Pixel* background, std::uint32_t u,
                                                          std::uint32_t v, std::uint32_t stepU,
                                                          std::uint32_t stepV, int count) {
    const auto* texture = reinterpret_cast<const int*>(floorTexture.data());
    const __m256i lanes = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
    __m256i texelU =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u)),
                         _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(stepU))));
    __m256i texelV =
        _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v)),
                         _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(stepV))));
    const __m256i stride8U = _mm256_set1_epi32(static_cast<int>(8 * stepU));
    const __m256i stride8V = _mm256_set1_epi32(static_cast<int>(8 * stepV));
    const __m256i rowBits = _mm256_set1_epi32(0xFF00);
    const __m256i columnBits = _mm256_set1_epi32(0xFF);
    const __m256i keyBits = _mm256_set1_epi32(static_cast<int>(keyGreenBits));
    for (int x = 0; x < count; x += 8) {
        const __m256i index =
            _mm256_or_si256(_mm256_and_si256(texelU, rowBits),
                            _mm256_and_si256(_mm256_srli_epi32(texelV, 8), columnBits));
        auto* out = reinterpret_cast<__m256i*>(destination + x);
        if constexpr (keyedOnly) {
            const __m256i picture =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(background + x));
            const __m256i key = _mm256_cmpeq_epi32(_mm256_and_si256(picture, rowBits), keyBits);
            _mm256_storeu_si256(
                out, _mm256_mask_i32gather_epi32(_mm256_loadu_si256(out), texture, index, key, 4));
        } else {
            _mm256_storeu_si256(out, _mm256_i32gather_epi32(texture, index, 4));
        }
        texelU = _mm256_add_epi32(texelU, stride8U);
        texelV = _mm256_add_epi32(texelV, stride8V);
    }
}

const bool gatherAvailable = __builtin_cpu_supports("avx2");
#endif

template <bool keyedOnly>
void drawFloorRow(Pixel* destination, const Pixel* background, std::uint32_t u, std::uint32_t v,
                  std::uint32_t stepU, std::uint32_t stepV, int count) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (gatherAvailable) {
        drawFloorRowGathered<keyedOnly>(destination, background, u, v, stepU, stepV, count);
        return;
    }
#endif
    drawFloorRowPlain<keyedOnly>(destination, background, u, v, stepU, stepV, count);
}

using Pixels16 = std::uint32_t __attribute__((vector_size(64)));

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
        if (r < upperBandRows) {
            drawFloorRow<true>(destination, backgroundImage.data() + y * frameWidth, rowU, rowV,
                               stepUx, stepVx, frameWidth);
        } else {
            drawFloorRow<false>(destination, nullptr, rowU, rowV, stepUx, stepVx, frameWidth);
        }
        rowU += stepUy;
        rowV += stepVy;
    }
}

// Sixteen pixels at a time: where the background is key-coloured the frame keeps its own.
WIDE_PATHS void composeBackground() {
    const Pixel* background = backgroundImage.data();
    Pixel* frame = frameBuffer.data();
    for (int i = 0; i < framePixels; i += 16) {
        Pixels16 picture;
        Pixels16 current;
        std::memcpy(&picture, background + i, sizeof picture);
        std::memcpy(&current, frame + i, sizeof current);
        const Pixels16 key = (picture & greenMask) == keyGreenBits;
        const Pixels16 result = (current & key) | (picture & ~key);
        std::memcpy(frame + i, &result, sizeof result);
    }
}
