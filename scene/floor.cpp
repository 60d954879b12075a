#include "platform/vector_paths.h"
#if X86_VECTOR_PATHS
#include <immintrin.h>
#endif
#include "scene/scene.h"

namespace {

constexpr int upperBandRows = 180;
constexpr int skippedBandRows = 240;
constexpr int drawnRows = 240;

// The signed 32-bit product shifted with its sign kept, so negative steps round toward minus
// infinity (-1650 >> 8 is -7). Unsigned multiplication keeps an overflowing product defined.
std::int32_t floorStep(std::int32_t zoom, std::int32_t entry) {
    const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(zoom) *
                                                   static_cast<std::uint32_t>(entry));
    return product >> 8;
}

// The texture as a frame reads it: its pixels, or (when it holds at most 256 colours) a byte
// a texel and a palette, which stays in the first-level cache while the indices read a quarter
// of the memory the pixels would.
struct PixelTexels {
    const Pixel* pixels;
    Pixel at(std::uint32_t texel) const { return pixels[texel]; }
    const void* streamed() const { return pixels; }
    static constexpr int bytesPerTexel = sizeof(Pixel);
};
struct IndexedTexels {
    const std::uint8_t* indices;
    const Pixel* palette;
    Pixel at(std::uint32_t texel) const { return palette[indices[texel]]; }
    const void* streamed() const { return indices; }
    static constexpr int bytesPerTexel = 1;
};

// count pixels of one drawn row from (u, v): each pixel steps before it samples. u picks the
// texture's row, v its column.
template <typename Texels>
void drawFloorSpanPlain(Texels texels, Pixel* destination, std::uint32_t u, std::uint32_t v,
                        std::uint32_t stepU, std::uint32_t stepV, int count) {
    for (int x = 0; x < count; ++x) {
        u += stepU;
        v += stepV;
        destination[x] = texels.at((u & 0xFF00) | ((v >> 8) & 0xFF));
    }
}

#if X86_VECTOR_PATHS
// The same, eight pixels a gather; the last count % 8 pixels in the plain loop.
AVX2_PATH void drawFloorSpanGathered8(const Pixel* texture, Pixel* destination, std::uint32_t u,
                                      std::uint32_t v, std::uint32_t stepU, std::uint32_t stepV,
                                      int count) {
    const auto* texels = reinterpret_cast<const int*>(texture);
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
    const int whole = count & ~7;
    for (int x = 0; x < whole; x += 8) {
        const __m256i index =
            _mm256_or_si256(_mm256_and_si256(texelU, rowBits),
                            _mm256_and_si256(_mm256_srli_epi32(texelV, 8), columnBits));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + x),
                            _mm256_i32gather_epi32(texels, index, 4));
        texelU = _mm256_add_epi32(texelU, stride8U);
        texelV = _mm256_add_epi32(texelV, stride8V);
    }
    const auto done = static_cast<std::uint32_t>(whole);
    drawFloorSpanPlain(PixelTexels{texture}, destination + whole, u + done * stepU,
                       v + done * stepV, stepU, stepV, count - whole);
}

// Sixteen pixels a gather; the last count % 16 pixels eight at a time and in the plain loop.
// The lanes are the compiler's own vectors: its AVX-512 shift and gather intrinsics start from
// an undefined register that GCC 12 warns about.
using Lanes16 = std::uint32_t __attribute__((vector_size(64)));

AVX512_PATH void drawFloorSpanGathered16(const Pixel* texture, Pixel* destination, std::uint32_t u,
                                         std::uint32_t v, std::uint32_t stepU, std::uint32_t stepV,
                                         int count) {
    const Lanes16 lanes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Lanes16 texelU = u + lanes * stepU;
    Lanes16 texelV = v + lanes * stepV;
    const std::uint32_t stride16U = 16 * stepU;
    const std::uint32_t stride16V = 16 * stepV;
    const int whole = count & ~15;
    for (int x = 0; x < whole; x += 16) {
        const Lanes16 index = (texelU & 0xFF00) | ((texelV >> 8) & 0xFF);
        const __m512i texels = _mm512_mask_i32gather_epi32(
            _mm512_setzero_si512(), 0xFFFF, reinterpret_cast<__m512i>(index), texture, 4);
        _mm512_storeu_si512(destination + x, texels);
        texelU += stride16U;
        texelV += stride16V;
    }
    const auto done = static_cast<std::uint32_t>(whole);
    drawFloorSpanGathered8(texture, destination + whole, u + done * stepU, v + done * stepV, stepU,
                           stepV, count - whole);
}
#endif

void drawFloorSpan(PixelTexels texels, Pixel* destination, std::uint32_t u, std::uint32_t v,
                   std::uint32_t stepU, std::uint32_t stepV, int count) {
#if X86_VECTOR_PATHS
    const Pixel* texture = texels.pixels;
    if (vectorPath == VectorPath::avx512 && count >= 16) {
        drawFloorSpanGathered16(texture, destination, u, v, stepU, stepV, count);
        return;
    }
    if (vectorPath != VectorPath::plain && count >= 8) {
        drawFloorSpanGathered8(texture, destination, u, v, stepU, stepV, count);
        return;
    }
#endif
    drawFloorSpanPlain(texels, destination, u, v, stepU, stepV, count);
}

// A byte a texel is read by the plain loop only: see drawFloor.
void drawFloorSpan(IndexedTexels texels, Pixel* destination, std::uint32_t u, std::uint32_t v,
                   std::uint32_t stepU, std::uint32_t stepV, int count) {
    drawFloorSpanPlain(texels, destination, u, v, stepU, stepV, count);
}

// A frame reads nearly every texel, a cache line or another for each pixel, and after the
// pause between frames none of them is cached. Read in order first, the whole texture streams
// in at the memory's full rate; read as the floor needs it, each gather waits for its lines.
volatile std::uint8_t textureStreamed = 0;

void streamTexture(const void* texels, int bytes) {
    const auto* texture = static_cast<const std::uint8_t*>(texels);
    std::uint8_t sum = 0;
    for (int i = 0; i < bytes; i += 64) {
        sum = static_cast<std::uint8_t>(sum + texture[i]);
    }
    textureStreamed = sum;
}

// How far a step moves, whichever its sign.
std::uint32_t reach(std::uint32_t step) {
    const auto signedStep = static_cast<std::int32_t>(step);
    return signedStep < 0 ? 0u - step : step;
}

template <typename Texels>
void drawFloorFrom(Texels texels, Texels texelsTransposed, std::uint32_t originU,
                   std::uint32_t originV, std::int32_t zoom, int angle) {
    const int a = angle & 255;
    const auto stepUx = static_cast<std::uint32_t>(floorStep(zoom, cos256[a]));
    const auto stepVx = static_cast<std::uint32_t>(floorStep(zoom, sin128[a]));
    const auto stepUy = static_cast<std::uint32_t>(floorStep(zoom, cosShift256[a]));
    const auto stepVy = static_cast<std::uint32_t>(floorStep(zoom, sinShift256[a]));

    // Start 128 steps up and to the left, so the origin lands on column 127 of row 128 (the
    // pixel loop steps before it samples).
    std::uint32_t rowU = originU - 128 * stepUx - 128 * stepUy;
    std::uint32_t rowV = originV - 128 * stepVx - 128 * stepVy;

    // Whichever of u and v moves more along a row picks the texture's layout in which
    // neighbouring pixels read neighbouring texels, so a row reads cache lines in turn rather
    // than one line a pixel; the swapped layout reads texel (u, v) as (v, u).
    const bool swapped = reach(stepUx) > reach(stepVx);
    const Texels texture = swapped ? texelsTransposed : texels;
    streamTexture(texture.streamed(), textureSize * textureSize * Texels::bytesPerTexel);
    const auto span = [=](Pixel* destination, std::uint32_t u, std::uint32_t v, int count) {
        if (swapped) {
            drawFloorSpan(texture, destination, v, u, stepVx, stepUx, count);
        } else {
            drawFloorSpan(texture, destination, u, v, stepUx, stepVx, count);
        }
    };
    for (int r = 0; r < drawnRows; ++r) {
        // The middle band is skipped without stepping the row start, so row 420 continues
        // where row 179 stopped.
        const int y = r < upperBandRows ? r : r + skippedBandRows;
        Pixel* destination = frameBuffer.data() + y * frameWidth;
        // Only the background's holes show the floor: step over the rest a run at a time.
        const PixelRun* run = backgroundKeyRuns.runs.data() + backgroundKeyRuns.rowStart[y];
        const PixelRun* last = backgroundKeyRuns.runs.data() + backgroundKeyRuns.rowStart[y + 1];
        for (; run != last; ++run) {
            const std::uint32_t skipped = run->start;
            span(destination + run->start, rowU + skipped * stepUx, rowV + skipped * stepVx,
                 run->count);
        }
        rowU += stepUy;
        rowV += stepVy;
    }
}

}  // namespace

void drawFloor(std::uint32_t originU, std::uint32_t originV, std::int32_t zoom, int angle) {
    ++sceneState.trailPhase;
    // A byte a texel reads a quarter of the texture's memory but adds a palette lookup to each
    // pixel. The plain loop comes out ahead; the wider paths fetch eight or sixteen texels in one
    // gather, and a second gather from the palette costs them more than the memory spares. The
    // form is chosen once a frame, never per pixel.
    if (floorTextureIndexed && vectorPath == VectorPath::plain) {
        drawFloorFrom(IndexedTexels{floorIndices.data(), floorPalette.data()},
                      IndexedTexels{floorIndicesTransposed.data(), floorPalette.data()}, originU,
                      originV, zoom, angle);
    } else {
        drawFloorFrom(PixelTexels{floorTexture.data()}, PixelTexels{floorTextureTransposed.data()},
                      originU, originV, zoom, angle);
    }
    reportDamage(Layer::holes, 0, upperBandRows, 0, frameWidth);
    reportDamage(Layer::holes, upperBandRows + skippedBandRows, frameHeight, 0, frameWidth);
}
