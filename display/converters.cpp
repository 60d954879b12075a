// The pixel converters: one per screen format the window accepts. Each stores its value least
// significant byte first, the byte order of a shared-memory image on a little-endian machine,
// and narrows a channel by keeping its top bits.
//
// They run over every pixel of every frame, so each is a plain loop the compiler vectorises;
// on x86-64 wider copies of each (AVX2, AVX-512) run where the processor has them, so one
// build runs on any x86-64.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "display/display.h"
#include "platform/vector_paths.h"

namespace {

struct ConverterRow {
    int bitsPerPixel;
    unsigned long redMask;
    unsigned long greenMask;
    unsigned long blueMask;
    PixelConverter converter;
};

constexpr ConverterRow converterTable[] = {
    {32, 0xFF0000, 0x00FF00, 0x0000FF, convertCopy32},
    {32, 0x0000FF, 0x00FF00, 0xFF0000, convertSwap32},
    {24, 0xFF0000, 0x00FF00, 0x0000FF, convertRgb24},
    {24, 0x0000FF, 0x00FF00, 0xFF0000, convertBgr24},
    {16, 0xF800, 0x07E0, 0x001F, convertRgb565},
    {16, 0x001F, 0x07E0, 0xF800, convertBgr565},
    {16, 0x7C00, 0x03E0, 0x001F, convertRgb555},
    {16, 0x001F, 0x03E0, 0x7C00, convertBgr555},
};

// Each rule works on one pixel or on a vector of them alike.

// The red and blue bytes exchanged; the top byte becomes 0.
template <typename P>
PATH_INLINE constexpr P swapped(P p) {
    return (p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

// Moves a bit from position from to position to.
template <int from, int to, typename P>
PATH_INLINE constexpr P moved(P p) {
    if constexpr (from >= to) {
        return p >> (from - to);
    } else {
        return p << (to - from);
    }
}

// The channel at highShift goes to the top 5-bit field, green to the middle field of
// greenBits bits and the channel at lowShift to the bottom 5 bits; each keeps its top bits.
template <int greenBits, int highShift, int lowShift, typename P>
PATH_INLINE constexpr P packed(P p) {
    constexpr int lowTop = 4;
    constexpr int greenTop = lowTop + greenBits;
    constexpr int highTop = greenTop + 5;
    constexpr std::uint32_t highMask = 0x1Fu << (highTop - 4);
    constexpr std::uint32_t greenMask = ((1u << greenBits) - 1) << 5;
    return (moved<highShift + 7, highTop>(p) & highMask) | (moved<15, greenTop>(p) & greenMask) |
           (moved<lowShift + 7, lowTop>(p) & 0x1Fu);
}

struct Swap {
    template <typename P>
    PATH_INLINE static constexpr P apply(P p) {
        return swapped(p);
    }
};

// Swapped with the top byte opaque.
struct Opaque {
    template <typename P>
    PATH_INLINE static constexpr P apply(P p) {
        return swapped(p) | 0xFF000000u;
    }
};

template <int greenBits, int highShift, int lowShift>
struct Pack {
    template <typename P>
    PATH_INLINE static constexpr P apply(P p) {
        return packed<greenBits, highShift, lowShift>(p);
    }
};

// Vectors of the compiler's own; loads and stores go through memcpy, so no pointer needs
// alignment.
template <int lanes>
struct LaneTypes {
    typedef std::uint32_t Pixels __attribute__((vector_size(4 * lanes)));
    typedef std::uint16_t Values __attribute__((vector_size(2 * lanes)));
    typedef std::uint8_t Bytes __attribute__((vector_size(4 * lanes)));
};
template <int lanes>
using Pixels = typename LaneTypes<lanes>::Pixels;
template <int lanes>
using Values = typename LaneTypes<lanes>::Values;
// The bytes of lanes pixels.
template <int lanes>
using PixelBytes = typename LaneTypes<lanes>::Bytes;
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// A whole row by Rule, as many pixels at a time as make one register of output (a 16-bit
// value's pixels fill two registers), and the last few one by one with the same rule.
template <typename Value, typename Rule>
struct RuleLoop {
    template <VectorPath path>
    PATH_INLINE static void run(const Pixel* source, std::uint8_t* destination, int count) {
        constexpr int lanes = vectorBytes<path> / static_cast<int>(sizeof(Value));
        int i = 0;
        for (; i + lanes <= count; i += lanes) {
            Pixels<lanes> pixels;
            std::memcpy(&pixels, source + i, sizeof pixels);
            const Pixels<lanes> values = Rule::apply(pixels);
            if constexpr (sizeof(Value) == 2) {
                const Values<lanes> narrow = __builtin_convertvector(values, Values<lanes>);
                std::memcpy(destination + i * 2, &narrow, sizeof narrow);
            } else {
                std::memcpy(destination + i * 4, &values, sizeof values);
            }
        }
        for (; i < count; ++i) {
            const Value value = static_cast<Value>(Rule::apply(source[i]));
            std::memcpy(destination + i * sizeof(Value), &value, sizeof value);
        }
    }
};

// The wider paths exchange red and blue with one byte shuffle a register, which also clears
// the top byte (an index past the pixels picks the zero vector); the plain path, which has no
// byte shuffle, takes the masks and shifts of Swap.
template <int lanes, std::size_t... k>
PATH_INLINE PixelBytes<lanes> swappedBytes(PixelBytes<lanes> pixels, std::index_sequence<k...>) {
    const PixelBytes<lanes> zeros{};
    return __builtin_shufflevector(pixels, zeros,
                                   (k % 4 == 0   ? static_cast<int>(k) + 2
                                    : k % 4 == 2 ? static_cast<int>(k) - 2
                                    : k % 4 == 1 ? static_cast<int>(k)
                                                 : 4 * lanes)...);
}

struct SwapLoop {
    template <VectorPath path>
    PATH_INLINE static void run(const Pixel* source, std::uint8_t* destination, int count) {
        if constexpr (path == VectorPath::plain) {
            RuleLoop<std::uint32_t, Swap>::run<path>(source, destination, count);
        } else {
            constexpr int lanes = vectorBytes<path> / 4;
            int i = 0;
            for (; i + lanes <= count; i += lanes) {
                PixelBytes<lanes> pixels;
                std::memcpy(&pixels, source + i, sizeof pixels);
                const PixelBytes<lanes> values =
                    swappedBytes<lanes>(pixels, std::make_index_sequence<4 * lanes>());
                std::memcpy(destination + i * 4, &values, sizeof values);
            }
            for (; i < count; ++i) {
                const Pixel value = swapped(source[i]);
                std::memcpy(destination + i * 4, &value, sizeof value);
            }
        }
    }
};

// Sixteen pixels become 48 bytes: each 16-byte store takes the three colour bytes of its
// pixels from two neighbouring groups of four, in the order first, second, third byte.
// Byte k of store part indexes the pair of groups (part, part + 1), 0 to 31.
template <int first, int third>
constexpr std::uint8_t gatherIndex(int part, int k) {
    const int outByte = part * 16 + k;
    const int channel = outByte % 3;
    const int sourceByte = channel == 0 ? first : channel == 1 ? 1 : third;
    return static_cast<std::uint8_t>((outByte / 3 - 4 * part) * 4 + sourceByte);
}

// The store of part from the pair of groups (low, high), its indices made at compile time:
// both compilers take a shuffle's indices as constants.
template <int first, int third, int part, std::size_t... k>
PATH_INLINE Bytes16 gatherPart(Bytes16 low, Bytes16 high, std::index_sequence<k...>) {
    return __builtin_shufflevector(low, high,
                                   gatherIndex<first, third>(part, static_cast<int>(k))...);
}

// The plain path has no byte shuffle. Four pixels' three bytes each (red and blue exchanged
// first when first is 2) are joined in pairs into two 64-bit lanes of six bytes, stored eight
// bytes at a time six apart: each store's last two bytes are overwritten by the next group,
// so the vector loop stops while a whole group is still to come.
using Lanes64 = std::uint64_t __attribute__((vector_size(16)));

template <int first>
PATH_INLINE Pixels<4> threeBytes(Pixels<4> pixels) {
    return first == 0 ? pixels & 0xFFFFFF : swapped(pixels);
}

template <int first>
PATH_INLINE void packFour24(const Pixel* source, std::uint8_t* destination) {
    Pixels<4> pixels;
    std::memcpy(&pixels, source, sizeof pixels);
    const auto pairs = reinterpret_cast<Lanes64>(threeBytes<first>(pixels));
    const Lanes64 joined = (pairs & 0xFFFFFFFF) | (pairs >> 32) << 24;
    const std::uint64_t low = joined[0];
    const std::uint64_t high = joined[1];
    std::memcpy(destination, &low, sizeof low);
    std::memcpy(destination + 6, &high, sizeof high);
}

template <int first, int third>
struct Loop24 {
    template <VectorPath path>
    PATH_INLINE static void run(const Pixel* source, std::uint8_t* destination, int count) {
        int i = 0;
        if constexpr (path == VectorPath::plain) {
            for (; i + 8 <= count; i += 4) {
                packFour24<first>(source + i, destination + i * 3);
            }
        } else {
            for (; i + 16 <= count; i += 16) {
                Bytes16 g0, g1, g2, g3;
                std::memcpy(&g0, source + i, sizeof g0);
                std::memcpy(&g1, source + i + 4, sizeof g1);
                std::memcpy(&g2, source + i + 8, sizeof g2);
                std::memcpy(&g3, source + i + 12, sizeof g3);
                const Bytes16 out0 =
                    gatherPart<first, third, 0>(g0, g1, std::make_index_sequence<16>());
                const Bytes16 out1 =
                    gatherPart<first, third, 1>(g1, g2, std::make_index_sequence<16>());
                const Bytes16 out2 =
                    gatherPart<first, third, 2>(g2, g3, std::make_index_sequence<16>());
                std::memcpy(destination + i * 3, &out0, sizeof out0);
                std::memcpy(destination + i * 3 + 16, &out1, sizeof out1);
                std::memcpy(destination + i * 3 + 32, &out2, sizeof out2);
            }
        }
        for (; i < count; ++i) {
            const Pixel p = source[i];
            destination[i * 3] = static_cast<std::uint8_t>(p >> (8 * first));
            destination[i * 3 + 1] = static_cast<std::uint8_t>(p >> 8);
            destination[i * 3 + 2] = static_cast<std::uint8_t>(p >> (8 * third));
        }
    }
};

// Each frame pixel repeated factor times across, one register of pixels at a time: output
// vector part takes its words from the input vector's words (part * lanes + e) / factor.
template <int lanes, int factor, int part, std::size_t... e>
PATH_INLINE Pixels<lanes> widenPart(Pixels<lanes> pixels, std::index_sequence<e...>) {
    return __builtin_shufflevector(pixels, pixels,
                                   ((part * lanes + static_cast<int>(e)) / factor)...);
}

template <int lanes, int factor, std::size_t... part>
PATH_INLINE void widenOneVector(const Pixel* source, Pixel* destination,
                                std::index_sequence<part...>) {
    Pixels<lanes> pixels;
    std::memcpy(&pixels, source, sizeof pixels);
    (
        [&] {
            const Pixels<lanes> wide = widenPart<lanes, factor, static_cast<int>(part)>(
                pixels, std::make_index_sequence<lanes>());
            std::memcpy(destination + part * lanes, &wide, sizeof wide);
        }(),
        ...);
}

template <int factor>
struct WidenLoop {
    template <VectorPath path>
    PATH_INLINE static void run(const Pixel* source, Pixel* destination, int count) {
        constexpr int lanes = vectorBytes<path> / 4;
        int i = 0;
        for (; i + lanes <= count; i += lanes) {
            widenOneVector<lanes, factor>(source + i, destination + i * factor,
                                          std::make_index_sequence<factor>());
        }
        for (; i < count; ++i) {
            for (int k = 0; k < factor; ++k) {
                destination[i * factor + k] = source[i];
            }
        }
    }
};

template <int factor>
void widen(const Pixel* source, Pixel* destination, int count) {
    onVectorPath<WidenLoop<factor>>(source, destination, count);
}

using WidenRow = void (*)(const Pixel* source, Pixel* destination, int count);

constexpr WidenRow widenRows[largestScaleFactor + 1] = {
    nullptr, nullptr, widen<2>, widen<3>, widen<4>, widen<5>, widen<6>, widen<7>, widen<8>,
};

// One widened row; the converter reads it from here while it is still in the cache.
Pixel widenedRow[frameWidth * largestScaleFactor];

}  // namespace

FramePlacement placeFrame(int windowWidth, int windowHeight, int largest) {
    FramePlacement placement;
    placement.factor = std::clamp(std::min(windowWidth / frameWidth, windowHeight / frameHeight), 1,
                                  std::max(largest, 1));
    // A window smaller than the frame shows its top left part.
    placement.left = std::max(0, (windowWidth - frameWidth * placement.factor) / 2);
    placement.top = std::max(0, (windowHeight - frameHeight * placement.factor) / 2);
    return placement;
}

void convertScaledRow(PixelConverter converter, int bytesPerPixel, int factor, const Pixel* source,
                      std::uint8_t* destination, std::ptrdiff_t destinationStride, int count) {
    if (factor <= 1) {
        converter(source, destination, count);
        return;
    }
    widenRows[factor](source, widenedRow, count);
    const int wideCount = count * factor;
    converter(widenedRow, destination, wideCount);
    const std::size_t rowBytes = static_cast<std::size_t>(wideCount) * bytesPerPixel;
    for (int k = 1; k < factor; ++k) {
        std::memcpy(destination + k * destinationStride, destination, rowBytes);
    }
}

void convertCopy32(const Pixel* source, std::uint8_t* destination, int count) {
    if (count > 0) {
        std::memcpy(destination, source, static_cast<std::size_t>(count) * sizeof(Pixel));
    }
}

void convertSwap32(const Pixel* source, std::uint8_t* destination, int count) {
    onVectorPath<SwapLoop>(source, destination, count);
}

void convertRgba32(const Pixel* source, std::uint8_t* destination, int count) {
    onVectorPath<RuleLoop<std::uint32_t, Opaque>>(source, destination, count);
}

void convertRgb24(const Pixel* source, std::uint8_t* destination, int count) {
    onVectorPath<Loop24<0, 2>>(source, destination, count);
}

void convertBgr24(const Pixel* source, std::uint8_t* destination, int count) {
    onVectorPath<Loop24<2, 0>>(source, destination, count);
}

void convertRgb565(const Pixel* source, std::uint8_t* destination, int count) {
    onVectorPath<RuleLoop<std::uint16_t, Pack<6, 16, 0>>>(source, destination, count);
}

void convertBgr565(const Pixel* source, std::uint8_t* destination, int count) {
    onVectorPath<RuleLoop<std::uint16_t, Pack<6, 0, 16>>>(source, destination, count);
}

void convertRgb555(const Pixel* source, std::uint8_t* destination, int count) {
    onVectorPath<RuleLoop<std::uint16_t, Pack<5, 16, 0>>>(source, destination, count);
}

void convertBgr555(const Pixel* source, std::uint8_t* destination, int count) {
    onVectorPath<RuleLoop<std::uint16_t, Pack<5, 0, 16>>>(source, destination, count);
}

PixelConverter selectConverter(int bitsPerPixel, unsigned long redMask, unsigned long greenMask,
                               unsigned long blueMask) {
    for (const ConverterRow& row : converterTable) {
        if (row.bitsPerPixel == bitsPerPixel && row.redMask == redMask &&
            row.greenMask == greenMask && row.blueMask == blueMask) {
            return row.converter;
        }
    }
    return nullptr;
}
