// writePng read back by libspng: the pixels, each a square of the scale, and the files it
// leaves when it cannot write.
#include <gtest/gtest.h>

#include <filesystem>

#include "assets/assets.h"
#include "temp_folder.h"
#include "tests/support/png_reader.h"

namespace {

// Writes pictures with writePng into a temporary folder and checks the resulting files. The sized
// cases read each file back and compare all its pixels with the source, a flat picture checks the
// file size, and a set of refused calls checks that the folder is left as it was.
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
        // The multiplication scatters neighbouring indices over the colour range, so shifted or
        // swapped pixels show up: index 1 gives 0x3779B1. The mask clears the top byte, leaving 24
        // bits of colour.
        pixels[i] = static_cast<Pixel>(i * 2654435761u) & 0xFFFFFF;
    }
    const std::string path = folder.file("image.png");
    ASSERT_TRUE(writePng(path.c_str(), pixels.data(), width, height, scale));
    const PngPicture png = readPng(path);
    ASSERT_EQ(png.width, width * scale);
    ASSERT_EQ(png.height, height * scale);
    // The sizes are asserted first because the loops below index the decoded pixels by them.
    ASSERT_EQ(png.pixels.size(), static_cast<std::size_t>(png.width) * png.height);
    for (int y = 0; y < png.height; ++y) {
        for (int x = 0; x < png.width; ++x) {
            // Integer division maps an output pixel back to its source: at scale 3, column 4 of
            // row 7 comes from column 1 of row 2.
            ASSERT_EQ(png.pixels[y * png.width + x], pixels[(y / scale) * width + x / scale])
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
    // At scale 2 the picture is 1280 x 960, about 3.7 million bytes at three a pixel, so the limit
    // is well under one percent of that.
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
    // Three of the cases aim at the existing file itself with a scale or size that is refused, so
    // a writer that opened its target before checking them would damage it. Scale 5 is just past
    // the 4 that the sized cases accept.
    for (const auto& [target, width, height, scale] : cases) {
        EXPECT_FALSE(writePng(target.c_str(), &pixel, width, height, scale)) << target;
    }
    EXPECT_EQ(readBytes(path), before);
    // Only kept.png may remain, so a temporary file from a failed call would raise the count.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "a part-written file was left behind";
}

}  // namespace
