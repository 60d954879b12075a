// The pixel converters: one per screen format the window accepts. Each stores its value least
// significant byte first, the byte order of a shared-memory image on a little-endian machine,
// and narrows a channel by keeping its top bits.
#include <cstdint>

#include "display/display.h"

namespace {

constexpr std::uint32_t red(Pixel pixel) {
    return (pixel >> 16) & 0xFF;
}
constexpr std::uint32_t green(Pixel pixel) {
    return (pixel >> 8) & 0xFF;
}
constexpr std::uint32_t blue(Pixel pixel) {
    return pixel & 0xFF;
}

void store16(std::uint8_t* destination, std::uint32_t value) {
    destination[0] = static_cast<std::uint8_t>(value);
    destination[1] = static_cast<std::uint8_t>(value >> 8);
}

void store32(std::uint8_t* destination, std::uint32_t value) {
    destination[0] = static_cast<std::uint8_t>(value);
    destination[1] = static_cast<std::uint8_t>(value >> 8);
    destination[2] = static_cast<std::uint8_t>(value >> 16);
    destination[3] = static_cast<std::uint8_t>(value >> 24);
}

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

}  // namespace

void convertCopy32(const Pixel* source, std::uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i, destination += 4) {
        store32(destination, source[i]);
    }
}

void convertSwap32(const Pixel* source, std::uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i, destination += 4) {
        const Pixel p = source[i];
        store32(destination, blue(p) << 16 | green(p) << 8 | red(p));
    }
}

void convertRgb24(const Pixel* source, std::uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i, destination += 3) {
        const Pixel p = source[i];
        destination[0] = static_cast<std::uint8_t>(blue(p));
        destination[1] = static_cast<std::uint8_t>(green(p));
        destination[2] = static_cast<std::uint8_t>(red(p));
    }
}

void convertBgr24(const Pixel* source, std::uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i, destination += 3) {
        const Pixel p = source[i];
        destination[0] = static_cast<std::uint8_t>(red(p));
        destination[1] = static_cast<std::uint8_t>(green(p));
        destination[2] = static_cast<std::uint8_t>(blue(p));
    }
}

void convertRgb565(const Pixel* source, std::uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i, destination += 2) {
        const Pixel p = source[i];
        store16(destination, (red(p) >> 3) << 11 | (green(p) >> 2) << 5 | blue(p) >> 3);
    }
}

void convertBgr565(const Pixel* source, std::uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i, destination += 2) {
        const Pixel p = source[i];
        store16(destination, (blue(p) >> 3) << 11 | (green(p) >> 2) << 5 | red(p) >> 3);
    }
}

void convertRgb555(const Pixel* source, std::uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i, destination += 2) {
        const Pixel p = source[i];
        store16(destination, (red(p) >> 3) << 10 | (green(p) >> 3) << 5 | blue(p) >> 3);
    }
}

void convertBgr555(const Pixel* source, std::uint8_t* destination, int count) {
    for (int i = 0; i < count; ++i, destination += 2) {
        const Pixel p = source[i];
        store16(destination, (blue(p) >> 3) << 10 | (green(p) >> 3) << 5 | red(p) >> 3);
    }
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
