// writePng read back by libspng: the pixels, each a square of the scale, and the files it
// leaves when it cannot write.
#include <gtest/gtest.h>
#include <spng.h>

#include <filesystem>

#include "assets/assets.h"
#include "temp_folder.h"

namespace {

struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

Decoded decodePng(const std::vector<std::uint8_t>& file) {
    Decoded out;
    spng_ctx* png = spng_ctx_new(0);
    spng_ihdr header{};
    std::size_t size = 0;
    if (spng_set_png_buffer(png, file.data(), file.size()) == 0 &&
        spng_get_ihdr(png, &header) == 0 &&
        spng_decoded_image_size(png, SPNG_FMT_RGB8, &size) == 0) {
        EXPECT_EQ(header.color_type, SPNG_COLOR_TYPE_TRUECOLOR);
        EXPECT_EQ(header.bit_depth, 8);
        out.rgb.resize(size);
        if (spng_decode_image(png, out.rgb.data(), size, SPNG_FMT_RGB8, 0) == 0) {
            out.width = header.width;
            out.height = header.height;
        } else {
            out.rgb.clear();
        }
    }
    spng_ctx_free(png);
    return out;
}

struct PictureCase {
    int width;
    int height;
    int scale;
};

class WritePngTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(WritePngTest, DecodesToEveryPixelAsASquareOfTheScale) {
    const auto [width, height, scale] = GetParam();
    TempFolder folder;
    std::vector<Pixel> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<Pixel>(i * 2654435761u) & 0xFFFFFF;
    }
    const std::string path = folder.file("image.png");
    ASSERT_TRUE(writePng(path.c_str(), pixels.data(), width, height, scale));
    const Decoded png = decodePng(readBytes(path));
    ASSERT_EQ(png.width, static_cast<std::uint32_t>(width * scale));
    ASSERT_EQ(png.height, static_cast<std::uint32_t>(height * scale));
    for (std::uint32_t y = 0; y < png.height; ++y) {
        for (std::uint32_t x = 0; x < png.width; ++x) {
            const Pixel p = pixels[(y / scale) * width + x / scale];
            const std::uint8_t* got = &png.rgb[(y * png.width + x) * 3];
            ASSERT_EQ(Pixel{got[0]} << 16 | Pixel{got[1]} << 8 | got[2], p)
                << "at " << x << ", " << y;
        }
    }
}

// One pixel, rows shorter than a filter's reach, and a frame's size, at every scale.
INSTANTIATE_TEST_SUITE_P(Sizes, WritePngTest,
                         ::testing::Values(PictureCase{1, 1, 1}, PictureCase{3, 2, 1},
                                           PictureCase{640, 480, 1}, PictureCase{1, 1, 4},
                                           PictureCase{3, 2, 2}, PictureCase{5, 4, 3},
                                           PictureCase{640, 480, 3}, PictureCase{7, 3, 4}));

TEST(WritePng, CompressesFlatColour) {
    TempFolder folder;
    const std::vector<Pixel> pixels(framePixels, 0x00336699);
    const std::string path = folder.file("flat.png");
    ASSERT_TRUE(writePng(path.c_str(), pixels.data(), frameWidth, frameHeight, 2));
    EXPECT_LT(std::filesystem::file_size(path), 20000u) << "stored, not compressed";
}

TEST(WritePng, LeavesAnEarlierFileAsItWasWhenItCannotWrite) {
    TempFolder folder;
    const Pixel pixel = 0x00FF0000;
    const std::string path = folder.file("kept.png");
    ASSERT_TRUE(writePng(path.c_str(), &pixel, 1, 1));
    const std::vector<std::uint8_t> before = readBytes(path);
    // {path, width, height, scale}: no folder, a folder in the way, and sizes it refuses.
    const std::vector<std::tuple<std::string, int, int, int>> cases = {
        {folder.file("no/such/folder.png"), 1, 1, 1},
        {folder.path().string(), 1, 1, 1},
        {path, 1, 1, 5},
        {path, 0, 1, 1},
        {path, 1, -1, 1}};
    for (const auto& [target, width, height, scale] : cases) {
        EXPECT_FALSE(writePng(target.c_str(), &pixel, width, height, scale)) << target;
    }
    EXPECT_EQ(readBytes(path), before);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "a part-written file was left behind";
}

}  // namespace
