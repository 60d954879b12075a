// The loader and the picture expansion, on small archives written by each test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>

#include "assets/assets.h"
#include "temp_folder.h"

namespace {

// Writes small-scale variations of an archive into a temporary folder, loads them and checks the
// shared picture buffers that loadArchive fills and preparePictures expands. Random bytes,
// repeatable through their seed, show whether entries land in the right buffer, while an archive
// of zeros with a few marked bytes shows where one pixel goes and how its colour is read. The
// buffers outlive a test, so a test that reads them loads its own archive first, and
// preparePictures has to run after loadArchive to reflect the new bytes.
std::vector<std::uint8_t> randomArchive(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(bytes);
    for (auto& byte : data) {
        byte = static_cast<std::uint8_t>(random());
    }
    return data;
}

bool allZero(const std::uint8_t* bytes, std::size_t count) {
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0; });
}

TEST(LoadArchive, PutsEachEntryInItsBufferAndIgnoresExtraBytes) {
    TempFolder folder;
    for (std::size_t extra : {std::size_t{0}, std::size_t{1000}}) {
        // The seeds are 7 and 1007, so the second archive has different contents and cannot pass
        // on what the first load left behind.
        const auto data = randomArchive(archive::totalBytes + extra, 7 + extra);
        writeBytes(folder.file("data.kvz"), data);
        ASSERT_TRUE(loadArchive(folder.file("data.kvz").c_str())) << "extra " << extra;
        // The font is the archive's first entry, hence no offset. The length compared comes from
        // the buffer, so the extra bytes at the end of the file play no part.
        EXPECT_TRUE(std::equal(fontStrip.begin(), fontStrip.end(), data.begin()));
        EXPECT_TRUE(std::equal(closingPicture.begin(), closingPicture.end(),
                               data.begin() + archive::closingOffset));
        EXPECT_TRUE(std::equal(titlePicture.begin(), titlePicture.end(),
                               data.begin() + archive::titleOffset));
    }
}

TEST(LoadArchive, RefusesWhatIsNotAWholeArchiveAndKeepsNothingOfIt) {
    TempFolder folder;
    writeBytes(folder.file("empty"), {});
    // One byte below the smallest size that loads, which pins the limit exactly.
    writeBytes(folder.file("short"), randomArchive(archive::totalBytes - 1, 3));
    std::filesystem::create_directory(folder.path() / "folder");
    // Nobody writes to it: a reader that opened it as a file would wait for ever.
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", folder.file("missing")},      {"empty", folder.file("empty")},
        {"one byte short", folder.file("short")}, {"a directory", folder.file("folder")},
        {"a FIFO", folder.file("fifo")},          {"a device that reads without end", "/dev/zero"},
    };
    for (const auto& c : cases) {
        // A good load first, so that stale bytes would show if a failure kept them.
        writeBytes(folder.file("good"), randomArchive(archive::totalBytes, 11));
        ASSERT_TRUE(loadArchive(folder.file("good").c_str()));
        EXPECT_FALSE(loadArchive(c.path.c_str())) << c.name;
        EXPECT_TRUE(allZero(fontStrip.data(), fontStrip.size())) << c.name;
        EXPECT_TRUE(allZero(closingPicture.data(), closingPicture.size())) << c.name;
        EXPECT_TRUE(allZero(titlePicture.data(), titlePicture.size())) << c.name;
        // Expanding after a failed load must give a black background: the colour map and the
        // indices are to be zeros, with no colour left from the good archive.
        preparePictures();
        EXPECT_TRUE(std::all_of(backgroundImage.begin(), backgroundImage.end(), [](Pixel p) {
            return p == 0;
        })) << c.name;
    }
}

// An archive of zeros with the two colour maps' entry 1 set to the bytes 1, 2, 3 and, in
// the first stored row of each picture, index 1 in column 5.
std::vector<std::uint8_t> markedArchive() {
    std::vector<std::uint8_t> data(archive::totalBytes, 0);
    for (std::size_t entry : {archive::backgroundOffset, archive::textureOffset}) {
        // A colour map entry takes three bytes, so entry 1 starts at byte 3 of the map.
        data[entry + archive::colourMapOffset + 3] = 1;
        data[entry + archive::colourMapOffset + 4] = 2;
        data[entry + archive::colourMapOffset + 5] = 3;
        data[entry + archive::indexedPixelOffset + 5] = 1;
    }
    return data;
}

TEST(PreparePictures, TurnsRowsUpsideDownAndReadsTheTwoMapsInOppositeOrder) {
    TempFolder folder;
    writeBytes(folder.file("data.kvz"), markedArchive());
    ASSERT_TRUE(loadArchive(folder.file("data.kvz").c_str()));
    preparePictures();

    // The marked bytes 1, 2, 3 tell the two orders apart: the background puts the first byte
    // lowest, giving 0x030201, and the texture puts it highest, giving 0x010203.
    const struct {
        const char* name;
        const Pixel* image;
        int width;
        int height;
        Pixel marked;
    } cases[] = {
        {"background", backgroundImage.data(), frameWidth, frameHeight, 0x030201},
        {"texture", floorTexture.data(), textureSize, textureSize, 0x010203},
    };
    for (const auto& c : cases) {
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The first stored row is the bottom one when shown, so the mark made there is
                // expected in row 479 of the background and in the last row of the texture.
                const bool marked = y == c.height - 1 && x == 5;
                ASSERT_EQ(c.image[y * c.width + x], marked ? c.marked : 0)
                    << c.name << " at " << x << ", " << y;
            }
        }
    }
}

TEST(PreparePictures, EntriesTwoAndThreeChangeNothingShown) {
    TempFolder folder;
    auto data = markedArchive();
    writeBytes(folder.file("plain"), data);
    // Overwrites the stretch from opaqueOffset2 up to the background entry, leaving the bytes from
    // the background onwards alone.
    std::fill(data.begin() + archive::opaqueOffset2, data.begin() + archive::backgroundOffset,
              0xA5);
    writeBytes(folder.file("filled"), data);

    ASSERT_TRUE(loadArchive(folder.file("plain").c_str()));
    preparePictures();
    // These have to be copies, because the second load and expansion write over the same buffers.
    const auto background = backgroundImage;
    const auto texture = floorTexture;
    ASSERT_TRUE(loadArchive(folder.file("filled").c_str()));
    preparePictures();
    EXPECT_EQ(backgroundImage, background);
    EXPECT_EQ(floorTexture, texture);
}

// A row is 640 pixels of 3 bytes, 1920 in all, and the pixels start at byte 18. Row 479 is stored
// first, and row 0 last at 18 + 479 * 1920 = 919698.
TEST(PictureRow, FirstStoredPixelIsTheBottomLeft) {
    Picture24 picture{};
    const struct {
        int y;
        std::size_t offset;
    } rows[] = {{479, 18}, {478, 18 + 1920}, {0, 18 + 479 * 1920}};
    for (const auto& row : rows) {
        EXPECT_EQ(pictureRow(picture, row.y), picture.data() + row.offset) << "row " << row.y;
    }
}

}  // namespace
