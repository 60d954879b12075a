// The screen formats a server offers, described by their bits per pixel and channel masks only:
// the converter chosen for each must store every pixel as the masks say, whichever function
// the table behind selectConverter names for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "display/display.h"

namespace {

struct Format {
    const char* name;
    int bitsPerPixel;
    unsigned long redMask;
    unsigned long greenMask;
    unsigned long blueMask;
    // What 0xFF8040 becomes, as the value stored least significant byte first.
    std::uint32_t worked;
};

// The TrueColor visuals of depths 24, 16 and 15 in each pixmap format that holds them, red
// first or blue first, and 0xFF8040 worked out by hand for each.
const Format formats[] = {
    {"Rgb32", 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF8040},
    {"Bgr32", 32, 0x0000FF, 0x00FF00, 0xFF0000, 0x4080FF},
    {"Rgb24", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF8040},
    {"Bgr24", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0x4080FF},
    {"Rgb565", 16, 0xF800, 0x07E0, 0x001F, 0xFC08},
    {"Bgr565", 16, 0x001F, 0x07E0, 0xF800, 0x441F},
    {"Rgb555", 16, 0x7C00, 0x03E0, 0x001F, 0x7E08},
    {"Bgr555", 16, 0x001F, 0x03E0, 0x7C00, 0x221F},
};

PixelConverter converterFor(const Format& format) {
    return selectConverter(format.bitsPerPixel, format.redMask, format.greenMask, format.blueMask);
}

int bytesOf(const Format& format) {
    return format.bitsPerPixel / 8;
}

// The stored value of pixel index in a converted row, read back least significant byte first.
std::uint32_t storedValue(const Format& format, const std::uint8_t* row, int index) {
    const int bytes = bytesOf(format);
    std::uint32_t value = 0;
    for (int b = bytes - 1; b >= 0; --b) {
        value = value << 8 | row[index * bytes + b];
    }
    return value;
}

// What the masks say a pixel should hold: each channel's top bits, placed under its mask.
std::uint32_t expectedByMasks(const Format& format, Pixel pixel) {
    const auto place = [](unsigned long mask, std::uint32_t channel) {
        const int shift = __builtin_ctzl(mask);
        const int bits = __builtin_popcountl(mask);
        return static_cast<std::uint32_t>((channel >> (8 - bits)) << shift);
    };
    return place(format.redMask, (pixel >> 16) & 0xFF) |
           place(format.greenMask, (pixel >> 8) & 0xFF) | place(format.blueMask, pixel & 0xFF);
}

class ConverterTest : public testing::TestWithParam<Format> {};

TEST_P(ConverterTest, WorkedValue) {
    const Format& format = GetParam();
    const PixelConverter converter = converterFor(format);
    ASSERT_NE(converter, nullptr) << "no converter for the format";
    const Pixel source = 0xFF8040;
    // One byte past the pixel shows that the converter writes exactly its own bytes.
    std::array<std::uint8_t, 5> destination;
    destination.fill(0xAA);
    converter(&source, destination.data(), 1);
    EXPECT_EQ(storedValue(format, destination.data(), 0), format.worked);
    EXPECT_EQ(destination[bytesOf(format)], 0xAA);
}

// Every channel value of 0 to 255 lands under its mask with its top bits kept and nothing
// else set; for Copy32 the source word's top byte passes through too.
TEST_P(ConverterTest, NarrowsEachChannelToItsTopBits) {
    const Format& format = GetParam();
    const PixelConverter converter = converterFor(format);
    ASSERT_NE(converter, nullptr) << "no converter for the format";
    std::vector<Pixel> source;
    for (std::uint32_t v = 0; v < 256; ++v) {
        source.push_back(v << 16);
        source.push_back(v << 8);
        source.push_back(v);
        source.push_back(v << 16 | (255 - v) << 8 | (v * 37 & 0xFF));
    }
    std::vector<std::uint8_t> destination(source.size() * bytesOf(format));
    converter(source.data(), destination.data(), static_cast<int>(source.size()));
    for (std::size_t i = 0; i < source.size(); ++i) {
        ASSERT_EQ(storedValue(format, destination.data(), static_cast<int>(i)),
                  expectedByMasks(format, source[i]))
            << "source 0x" << std::hex << source[i];
    }
}

TEST_P(ConverterTest, EachPixelDependsOnItsOwnSourceOnly) {
    const Format& format = GetParam();
    const PixelConverter converter = converterFor(format);
    ASSERT_NE(converter, nullptr) << "no converter for the format";
    std::vector<Pixel> frame(framePixels, 0);
    frame[7 * frameWidth + 100] = 0xFFFFFF;
    const int rowBytes = frameWidth * bytesOf(format);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(frameHeight) * rowBytes, 0x55);
    for (int row = 0; row < frameHeight; ++row) {
        converter(frame.data() + row * frameWidth, image.data() + row * rowBytes, frameWidth);
    }
    const std::uint32_t white = expectedByMasks(format, 0xFFFFFF);
    for (int row = 0; row < frameHeight; ++row) {
        for (int column = 0; column < frameWidth; ++column) {
            const bool lit = row == 7 && column == 100;
            ASSERT_EQ(storedValue(format, image.data() + row * rowBytes, column), lit ? white : 0u)
                << "row " << row << " column " << column;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, ConverterTest, testing::ValuesIn(formats),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Every arrangement of three channel fields in a pixel (each order, each place a field of
// 8 bits may start on a byte, 5-6-5 and 5-5-5 packed from the bottom): a converter chosen for
// one stores a pixel as its masks say, so no format is taken for another.
TEST(SelectConverterTest, AConverterChosenForAnyArrangementFollowsItsMasks) {
    struct Layout {
        int bitsPerPixel;
        std::array<int, 3> widths;
        std::vector<std::array<int, 3>> shifts;
    };
    const Layout layouts[] = {
        {32, {8, 8, 8}, {{0, 8, 16}, {8, 16, 24}, {0, 8, 24}, {0, 16, 24}}},
        {24, {8, 8, 8}, {{0, 8, 16}}},
        {16, {5, 6, 5}, {{0, 5, 11}}},
        {16, {5, 5, 5}, {{0, 5, 10}, {1, 6, 11}}},
    };
    const Pixel samples[] = {0xFF8040, 0x000000, 0xFFFFFF, 0x123456, 0x80FF01, 0x0708F0};
    int chosen = 0;
    for (const Layout& layout : layouts) {
        for (const std::array<int, 3>& shifts : layout.shifts) {
            // Which field red, green and blue take, in every order.
            std::array<int, 3> order{0, 1, 2};
            do {
                std::array<unsigned long, 3> masks{};
                bool fits = true;
                for (int channel = 0; channel < 3; ++channel) {
                    const int field = order[channel];
                    const int width = layout.widths[field];
                    masks[channel] = ((1ul << width) - 1) << shifts[field];
                    fits = fits && shifts[field] + width <= layout.bitsPerPixel;
                }
                const PixelConverter converter =
                    fits ? selectConverter(layout.bitsPerPixel, masks[0], masks[1], masks[2])
                         : nullptr;
                if (converter == nullptr) {
                    continue;
                }
                ++chosen;
                const Format format{"", layout.bitsPerPixel, masks[0], masks[1], masks[2], 0};
                std::array<std::uint8_t, 4> stored{};
                for (const Pixel sample : samples) {
                    converter(&sample, stored.data(), 1);
                    EXPECT_EQ(storedValue(format, stored.data(), 0),
                              expectedByMasks(format, sample))
                        << layout.bitsPerPixel << " bits, masks 0x" << std::hex << masks[0] << " 0x"
                        << masks[1] << " 0x" << masks[2] << ", pixel 0x" << sample;
                }
            } while (std::next_permutation(order.begin(), order.end()));
        }
    }
    // At least the formats above were among them.
    EXPECT_GE(chosen, static_cast<int>(std::size(formats)));
}

TEST(SelectConverterTest, RejectsFormatsOutsideTheTable) {
    struct Case {
        const char* what;
        int bitsPerPixel;
        unsigned long redMask, greenMask, blueMask;
    };
    const Case cases[] = {
        {"8 bits per pixel, pseudo-colour", 8, 0, 0, 0},
        {"8 bits per pixel, 3-3-2 masks", 8, 0xE0, 0x1C, 0x03},
        {"0 bits per pixel: no pixmap format for the depth", 0, 0xFF0000, 0x00FF00, 0x0000FF},
        {"32 bits per pixel with 16-bit masks", 32, 0xF800, 0x07E0, 0x001F},
        {"24 bits per pixel with 15-bit masks", 24, 0x7C00, 0x03E0, 0x001F},
        {"16 bits per pixel with 24-bit masks", 16, 0xFF0000, 0x00FF00, 0x0000FF},
        {"30-bit colour", 32, 0x3FF00000, 0x000FFC00, 0x000003FF},
        {"red and green swapped", 32, 0x00FF00, 0xFF0000, 0x0000FF},
        {"565 with a 555 green", 16, 0xF800, 0x03E0, 0x001F},
        {"masks with an alpha byte", 32, 0xFF0000, 0x00FF00, 0xFF0000FF},
        {"12 bits per pixel", 12, 0xF00, 0x0F0, 0x00F},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selectConverter(c.bitsPerPixel, c.redMask, c.greenMask, c.blueMask), nullptr)
            << c.what;
    }
}

struct PlacementCase {
    int windowWidth;
    int windowHeight;
    int largest;
    FramePlacement expected;
};

TEST(PlaceFrame, LargestWholeFactorThatFitsCentred) {
    const PlacementCase cases[] = {
        {640, 480, 8, {1, 0, 0}},
        {1920, 1080, 8, {2, 320, 60}},
        {1280, 1024, 8, {2, 0, 32}},
        {3840, 2160, 8, {4, 640, 120}},
        {1920, 1440, 8, {3, 0, 0}},
        // One pixel short of a factor keeps the smaller one.
        {1279, 960, 8, {1, 319, 240}},
        // Capped by the largest factor the image was made for.
        {3840, 2160, 2, {2, 1280, 600}},
        {8000, 8000, 8, {8, 1440, 2080}},
        // Smaller than the frame: factor 1 from the top left corner.
        {600, 400, 8, {1, 0, 0}},
        {0, 0, 8, {1, 0, 0}},
    };
    for (const PlacementCase& c : cases) {
        const FramePlacement placed = placeFrame(c.windowWidth, c.windowHeight, c.largest);
        EXPECT_EQ(placed, c.expected)
            << c.windowWidth << " x " << c.windowHeight << " up to " << c.largest << ": factor "
            << placed.factor << " at " << placed.left << ", " << placed.top;
    }
}

}  // namespace
