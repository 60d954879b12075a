// The converters, as tuned, against plain per-pixel forms of their rules: rows of every
// length up to past one vector, at every alignment of source and destination, on random
// pixels whose top byte is set as often as not; and the same rules on rows enlarged by every
// whole factor. Every case runs on each vector path the processor has.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "display/display.h"
#include "tests/support/vector_path_test.h"

namespace {

// Checks the row converters byte for byte against slow reference rules. Each table entry pairs a
// converter with a rule that turns one pixel into an integer, and the tests unpack that integer
// into an expected buffer. One test calls the converter directly at varied lengths and offsets,
// the other passes it to convertScaledRow. Both compare whole buffers, so with a prefilled margin
// a stray write fails as surely as a wrong colour. The fixture selects the vector path before
// either test body runs.
struct Plain {
    const char* name;
    PixelConverter converter;
    int bytes;
    // Returns the destination pixel with its first byte in memory as the lowest byte. Only the low
    // `bytes` bytes are used: under Rgb24, 0x123456 is expected as 56 34 12.
    std::uint32_t (*rule)(Pixel);
};

std::uint32_t red(Pixel p) {
    return (p >> 16) & 0xFF;
}
std::uint32_t green(Pixel p) {
    return (p >> 8) & 0xFF;
}
std::uint32_t blue(Pixel p) {
    return p & 0xFF;
}

// The 32-bit entries differ in the top byte: Copy32 keeps the source's, Swap32 clears it and
// Rgba32 sets it to 0xFF. The 16-bit ones drop low bits without rounding: Rgb565 takes 0xFF8040 to
// 31 << 11 | 32 << 5 | 8, which is 0xFC08.
const Plain plains[] = {
    {"Copy32", convertCopy32, 4, [](Pixel p) { return p; }},
    {"Swap32", convertSwap32, 4, [](Pixel p) { return blue(p) << 16 | green(p) << 8 | red(p); }},
    {"Rgba32", convertRgba32, 4,
     [](Pixel p) { return 0xFF000000u | blue(p) << 16 | green(p) << 8 | red(p); }},
    {"Rgb24", convertRgb24, 3, [](Pixel p) { return p & 0xFFFFFF; }},
    {"Bgr24", convertBgr24, 3, [](Pixel p) { return blue(p) << 16 | green(p) << 8 | red(p); }},
    {"Rgb565", convertRgb565, 2,
     [](Pixel p) { return (red(p) >> 3) << 11 | (green(p) >> 2) << 5 | blue(p) >> 3; }},
    {"Bgr565", convertBgr565, 2,
     [](Pixel p) { return (blue(p) >> 3) << 11 | (green(p) >> 2) << 5 | red(p) >> 3; }},
    {"Rgb555", convertRgb555, 2,
     [](Pixel p) { return (red(p) >> 3) << 10 | (green(p) >> 3) << 5 | blue(p) >> 3; }},
    {"Bgr555", convertBgr555, 2,
     [](Pixel p) { return (blue(p) >> 3) << 10 | (green(p) >> 3) << 5 | red(p) >> 3; }},
};

class TunedConverter : public OnEveryVectorPath<std::tuple<VectorPath, Plain>> {
  protected:
    void SetUp() override { TAKE_VECTOR_PATH_OR_SKIP(std::get<0>(GetParam())); }
};

TEST_P(TunedConverter, MatchesThePerPixelRuleAtEveryLengthAndAlignment) {
    const Plain& plain = std::get<1>(GetParam());
    // A fixed seed gives the same pixels on every run, so a failure can be repeated.
    std::mt19937 random(3);
    constexpr int guard = 8;
    int rows = 0;
    for (int count = 0; count <= 70; ++count) {
        // The source moves by whole pixels, four bytes a step, but the destination by single
        // bytes, so 16-bit and 32-bit formats are also written at odd offsets.
        for (int sourceShift = 0; sourceShift < 4; ++sourceShift) {
            for (int destinationShift = 0; destinationShift < 4; ++destinationShift) {
                std::vector<Pixel> source(count + sourceShift);
                for (Pixel& p : source) {
                    p = random();
                }
                // The bytes before the shifted row and the guard after it keep 0x5A in both
                // buffers. A count of 0 must therefore leave everything untouched.
                const int length = count * plain.bytes + destinationShift + guard;
                std::vector<std::uint8_t> actual(length, 0x5A);
                std::vector<std::uint8_t> expected(length, 0x5A);
                for (int i = 0; i < count; ++i) {
                    const std::uint32_t value = plain.rule(source[sourceShift + i]);
                    for (int b = 0; b < plain.bytes; ++b) {
                        // Shifting fixes the byte order as lowest first, whatever the order of the
                        // machine running the test.
                        expected[destinationShift + i * plain.bytes + b] =
                            static_cast<std::uint8_t>(value >> (8 * b));
                    }
                }
                plain.converter(source.data() + sourceShift, actual.data() + destinationShift,
                                count);
                ASSERT_EQ(actual, expected) << count << " pixels, source +" << sourceShift
                                            << ", destination +" << destinationShift;
                ++rows;
            }
        }
    }
    // Whole 640-pixel rows, as presentation hands them over.
    std::vector<Pixel> frameRow(640);
    std::vector<std::uint8_t> actual(640 * plain.bytes);
    std::vector<std::uint8_t> expected(640 * plain.bytes);
    for (int row = 0; row < 1000; ++row, ++rows) {
        for (Pixel& p : frameRow) {
            p = random();
        }
        for (int i = 0; i < 640; ++i) {
            const std::uint32_t value = plain.rule(frameRow[i]);
            for (int b = 0; b < plain.bytes; ++b) {
                expected[i * plain.bytes + b] = static_cast<std::uint8_t>(value >> (8 * b));
            }
        }
        plain.converter(frameRow.data(), actual.data(), 640);
        ASSERT_EQ(actual, expected) << "row " << row;
    }
    // 71 lengths times 16 alignments plus 1000 full rows makes 2136, so a narrowed loop is
    // noticed.
    EXPECT_EQ(rows, 71 * 16 + 1000);
}

// Enlarged rows: every destination pixel (x, y) of the factor × factor block is the plain rule
// of source pixel x / factor, rows land destinationStride apart, and the bytes between rows
// and after the last one stay untouched.
TEST_P(TunedConverter, ScaledRowsRepeatThePerPixelRuleAcrossAndDown) {
    const Plain& plain = std::get<1>(GetParam());
    std::mt19937 random(5);
    constexpr int guard = 8;
    for (int factor = 1; factor <= largestScaleFactor; ++factor) {
        for (int count : {0, 1, 5, 15, 16, 17, 31, 33, 47, 640}) {
            std::vector<Pixel> source(count);
            for (Pixel& p : source) {
                p = random();
            }
            const int rowBytes = count * factor * plain.bytes;
            // With 5 pixels, factor 2 and 3 bytes, a row takes 30 bytes and the stride is 38. The
            // second row fills bytes 38 to 67 of 84, leaving its own gap and the final guard to be
            // checked.
            const int stride = rowBytes + guard;
            std::vector<std::uint8_t> actual(stride * factor + guard, 0x5A);
            std::vector<std::uint8_t> expected(actual.size(), 0x5A);
            for (int y = 0; y < factor; ++y) {
                for (int x = 0; x < count * factor; ++x) {
                    // Integer division repeats each source pixel: at factor 3, x of 0, 1 and 2 all
                    // read pixel 0. The row is chosen by y alone, so all `factor` rows must be
                    // equal.
                    const std::uint32_t value = plain.rule(source[x / factor]);
                    for (int b = 0; b < plain.bytes; ++b) {
                        expected[y * stride + x * plain.bytes + b] =
                            static_cast<std::uint8_t>(value >> (8 * b));
                    }
                }
            }
            convertScaledRow(plain.converter, plain.bytes, factor, source.data(), actual.data(),
                             stride, count);
            ASSERT_EQ(actual, expected) << "factor " << factor << ", " << count << " pixels";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, TunedConverter,
                         testing::Combine(testing::ValuesIn(everyVectorPath),
                                          testing::ValuesIn(plains)),
                         [](const testing::TestParamInfo<std::tuple<VectorPath, Plain>>& row) {
                             // Path and format together keep the test names unique, which
                             // GoogleTest requires within a suite.
                             return std::string(vectorPathName(std::get<0>(row.param))) + "_" +
                                    std::get<1>(row.param).name;
                         });

}  // namespace
