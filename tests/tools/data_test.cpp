// The archive the build made, checked as the intro and an image viewer would read it, and
// the tool that makes it from the default party folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tests/assets/temp_folder.h"
#include "tools/party/settings.h"

namespace {

int runTool(const std::string& party, const std::string& folder) {
    const std::string command = std::string("'") + MAKEDATA + "' '" + party + "' '" + folder +
                                "' 2>'" + folder + "/stderr'";
    return std::system(command.c_str());
}

// The archive of the default party folder, made once for these tests whichever folder the
// build itself was made from.
const std::string& defaultArchivePath() {
    static const TempFolder folder;
    static const std::string path = [] {
        runTool(DEFAULT_PARTY, folder.path());
        return folder.file("data.kvz");
    }();
    return path;
}

const std::vector<std::uint8_t>& builtArchive() {
    static const std::vector<std::uint8_t> bytes = readBytes(defaultArchivePath());
    return bytes;
}

unsigned little16(const std::uint8_t* at) {
    return at[0] | at[1] << 8;
}
std::uint32_t little32(const std::uint8_t* at) {
    return little16(at) | little16(at + 2) << 16;
}

TEST(DefaultArchive, HasTheExactSize) {
    EXPECT_EQ(builtArchive().size(), archive::totalBytes);
}

// Each picture entry cut out of the archive is a TGA file a viewer opens.
TEST(DefaultArchive, EveryPictureEntryIsAValidTga) {
    const auto& data = builtArchive();
    ASSERT_EQ(data.size(), archive::totalBytes);
    const struct {
        const char* name;
        std::size_t offset;
        std::size_t bytes;
        bool mapped;
        unsigned width;
        unsigned height;
        std::uint32_t extensionOffset;  // 0: no extension area
        bool footer;
    } entries[] = {
        {"background", archive::backgroundOffset, archive::backgroundBytes, true, 640, 480, 307986,
         true},
        {"closing", archive::closingOffset, archive::picture24Bytes, false, 640, 480, 0, true},
        {"title", archive::titleOffset, archive::picture24Bytes, false, 640, 480, 0, true},
        {"texture", archive::textureOffset, archive::textureBytes, true, 256, 256, 0, false},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        const std::uint8_t* h = data.data() + e.offset;
        EXPECT_EQ(h[0], 0) << "no image ID";
        EXPECT_EQ(h[1], e.mapped ? 1 : 0) << "colour map type";
        EXPECT_EQ(h[2], e.mapped ? 1 : 2) << "image type";
        EXPECT_EQ(little16(h + 3), 0u) << "first map entry";
        EXPECT_EQ(little16(h + 5), e.mapped ? 256u : 0u) << "map length";
        EXPECT_EQ(h[7], e.mapped ? 24 : 0) << "map entry bits";
        EXPECT_EQ(little16(h + 12), e.width);
        EXPECT_EQ(little16(h + 14), e.height);
        EXPECT_EQ(h[16], e.mapped ? 8 : 24) << "depth";
        EXPECT_EQ(h[17], 0) << "bottom-left origin, no alpha";
        const std::size_t pixelsEnd =
            18 + (e.mapped ? 768 : 0) + std::size_t{e.width} * e.height * (e.mapped ? 1 : 3);
        if (!e.footer) {
            EXPECT_EQ(pixelsEnd, e.bytes) << "ends right after its pixels";
            continue;
        }
        const std::uint8_t* footer = h + e.bytes - 26;
        EXPECT_EQ(little32(footer), e.extensionOffset);
        EXPECT_EQ(little32(footer + 4), 0u) << "developer area";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(footer + 8), 18),
                  std::string("TRUEVISION-XFILE.\0", 18));
        if (e.extensionOffset != 0) {
            EXPECT_EQ(e.extensionOffset, pixelsEnd);
            EXPECT_EQ(little16(h + e.extensionOffset), 495u) << "extension area size";
            EXPECT_EQ(e.extensionOffset + 495 + 26, e.bytes);
        } else {
            EXPECT_EQ(pixelsEnd + 26, e.bytes);
        }
    }
}

class LoadedArchive : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(loadArchive(defaultArchivePath().c_str()));
        preparePictures();
    }
    static bool key(int x, int y) {
        return (backgroundImage[y * frameWidth + x] >> 8 & 0xFF) == archive::keyGreen;
    }
};

TEST_F(LoadedArchive, KeyPixelsLieOnlyInTheBandsTheFloorRedraws) {
    int upperLeft = 0;
    int lowerLeft = 0;
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            if (!key(x, y)) {
                continue;
            }
            ASSERT_TRUE(y < 180 || y >= 420) << "key pixel at " << x << ", " << y;
            // Where the boxes move.
            if (x >= 5 && x <= 275) {
                ++(y < 180 ? upperLeft : lowerLeft);
            }
        }
    }
    // Most of the boxes' columns show the floor in both bands.
    EXPECT_GT(upperLeft, 271 * 180 / 2);
    EXPECT_GT(lowerLeft, 271 * 60 / 2);

    const std::uint8_t* map = builtArchive().data() + archive::backgroundOffset + 18;
    const std::uint8_t* indices = builtArchive().data() + archive::backgroundOffset + 786;
    std::array<bool, 256> keyEntry{};
    for (int i = 0; i < 256; ++i) {
        keyEntry[i] = map[3 * i + 1] == archive::keyGreen;
    }
    // No picture colour has the key green by accident: every use of a key entry is a hole pixel
    // the design meant, and those lie in the bands only (checked above).
    for (int stored = 0; stored < frameHeight; ++stored) {
        const int y = frameHeight - 1 - stored;
        for (int x = 0; x < frameWidth; ++x) {
            ASSERT_EQ(keyEntry[indices[stored * frameWidth + x]], key(x, y));
        }
    }
}

// Black and red ink must read on the panel under the text.
TEST_F(LoadedArchive, TextPanelIsLightUnderTheText) {
    double darkest = 255;
    for (int y = 210; y <= 372; ++y) {
        for (int x = 10; x <= 476; ++x) {
            const Pixel p = backgroundImage[y * frameWidth + x];
            const double luma =
                0.299 * (p >> 16 & 0xFF) + 0.587 * (p >> 8 & 0xFF) + 0.114 * (p & 0xFF);
            darkest = std::min(darkest, luma);
        }
    }
    EXPECT_GT(darkest, 170);
}

// The archive's texture is colour mapped, so the floor can read it a byte a texel.
TEST_F(LoadedArchive, FloorTextureIsIndexedAByteATexel) {
    ASSERT_TRUE(floorTextureIndexed);
    for (int row = 0; row < textureSize; ++row) {
        for (int column = 0; column < textureSize; ++column) {
            const Pixel texel = floorTexture[row * textureSize + column];
            ASSERT_EQ(floorPalette[floorIndices[row * textureSize + column]], texel);
            ASSERT_EQ(floorPalette[floorIndicesTransposed[column * textureSize + row]], texel);
        }
    }
}

TEST_F(LoadedArchive, FloorTextureSurvivesTheBoxesAndTiles) {
    // The boxes subtract 30 from each channel with wrapping bytes.
    for (Pixel p : floorTexture) {
        ASSERT_GE(std::min({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}), 30u);
    }
    auto at = [](int x, int y) { return floorTexture[(y & 255) * 256 + (x & 255)]; };
    auto difference = [](Pixel a, Pixel b) {
        int sum = 0;
        for (int shift : {0, 8, 16}) {
            sum +=
                std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF));
        }
        return sum;
    };
    // The seam across each edge is no harsher than the texture's ordinary neighbours.
    double inside = 0;
    double seamRows = 0;
    double seamColumns = 0;
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 255; ++j) {
            inside += difference(at(i, j), at(i, j + 1));
        }
        seamRows += difference(at(i, 255), at(i, 0));
        seamColumns += difference(at(255, i), at(0, i));
    }
    inside /= 256.0 * 255;
    EXPECT_LE(seamRows / 256, 2 * inside + 1);
    EXPECT_LE(seamColumns / 256, 2 * inside + 1);
}

TEST_F(LoadedArchive, FontCellsOnlyInkTheirGlyphColumns) {
    auto columnInked = [](int column) {
        for (int row = 0; row < archive::fontHeight; ++row) {
            if (fontStrip[row * archive::fontWidth + column] != 0) {
                return true;
            }
        }
        return false;
    };
    for (int column = 0; column < archive::fontWidth; ++column) {
        const int cell = column / 13;
        const bool unused = cell >= archive::fontCells || column % 13 == 12;
        if (unused) {
            EXPECT_FALSE(columnInked(column)) << "column " << column << " of cell " << cell;
        }
    }
    for (int cell = 0; cell < archive::fontCells; ++cell) {
        bool inked = false;
        for (int column = 13 * cell; column < 13 * cell + 12; ++column) {
            inked = inked || columnInked(column);
        }
        EXPECT_TRUE(inked) << "cell " << cell << " has a glyph";
    }
}

// The font strip is the folder's font drawing: each character's rows of '#' and '.' in
// font.txt are the ink of its cell in the glyph map, and no other column is inked.
TEST_F(LoadedArchive, TheFontStripIsTheFoldersDrawingCellForCell) {
    const auto source = readBytes(DEFAULT_PARTY "/font.txt");
    std::istringstream in(std::string(source.begin(), source.end()));
    std::map<char, std::vector<std::string>> drawn;
    std::vector<std::string>* glyph = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("glyph ", 0) == 0 && line.size() == 7) {
            glyph = &drawn[line[6]];
        } else if (glyph != nullptr && !line.empty() && line[0] != ';') {
            glyph->push_back(line);
        }
    }
    ASSERT_EQ(drawn.size(), std::size_t{archive::fontCells});
    std::vector<bool> ink(archive::fontWidth * archive::fontHeight, false);
    for (const auto& [character, rows] : drawn) {
        const int cell = archive::glyphCell(character);
        ASSERT_GE(cell, 0) << character;
        ASSERT_EQ(rows.size(), std::size_t{archive::fontHeight}) << character;
        for (int row = 0; row < archive::fontHeight; ++row) {
            ASSERT_EQ(rows[row].size(), std::size_t{archive::glyphWidth}) << character;
            for (int column = 0; column < archive::glyphWidth; ++column) {
                ink[row * archive::fontWidth + cell * archive::cellWidth + column] =
                    rows[row][column] == '#';
            }
        }
    }
    for (int row = 0; row < archive::fontHeight; ++row) {
        for (int column = 0; column < archive::fontWidth; ++column) {
            const int at = row * archive::fontWidth + column;
            ASSERT_EQ(fontStrip[at] != 0, ink[at]) << "row " << row << ", column " << column;
        }
    }
}

// The background names the settings' credit as its author in the TGA extension area, which
// image viewers show and the intro never reads.
TEST(DefaultArchive, TheBackgroundNamesTheSettingsCredit) {
    std::string error;
    const auto settings = party::readSettings(DEFAULT_SETTINGS, error);
    ASSERT_TRUE(settings) << error;
    const auto& data = builtArchive();
    ASSERT_EQ(data.size(), archive::totalBytes);
    const std::uint8_t* entry = data.data() + archive::backgroundOffset;
    const std::uint32_t extension = little32(entry + archive::backgroundBytes - 26);
    const std::string author(reinterpret_cast<const char*>(entry + extension + 2), 41);
    EXPECT_EQ(author.substr(0, author.find('\0')), (*settings)["credit"]);
    EXPECT_EQ(author.find_first_not_of('\0', author.find('\0')), std::string::npos);
}

// The same folder gives the same bytes on every run, on any machine: nothing in the archive
// depends on the time, the thread count or the folder it was made in.
TEST(Makedata, TheDefaultPartyGivesTheSameArchiveEveryRun) {
    TempFolder first;
    TempFolder second;
    ASSERT_EQ(runTool(DEFAULT_PARTY, first.path()), 0);
    ASSERT_EQ(runTool(DEFAULT_PARTY, second.path()), 0);
    const auto a = readBytes(first.file("data.kvz"));
    ASSERT_EQ(a.size(), archive::totalBytes);
    EXPECT_TRUE(a == readBytes(second.file("data.kvz")));
}

TEST(Makedata, StopsOnAMistakeInTheFontDrawing) {
    const auto source = readBytes(DEFAULT_PARTY "/font.txt");
    const std::string good(source.begin(), source.end());
    const std::string firstRow = "..#######...\n";
    ASSERT_NE(good.find(firstRow), std::string::npos);
    const auto replaced = [&](const std::string& with) {
        std::string text = good;
        text.replace(text.find(firstRow), firstRow.size(), with);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"a short row", replaced("..#######..\n")},
        {"a stray character", replaced("..###x###...\n")},
        {"a missing glyph", good.substr(0, good.find("glyph '"))},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        std::filesystem::copy_file(DEFAULT_SETTINGS, folder.file("settings.txt"));
        writeBytes(folder.file("font.txt"),
                   std::vector<std::uint8_t>(c.text.begin(), c.text.end()));
        EXPECT_EQ(runTool(folder.path(), folder.path()), 1 << 8) << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder.file("data.kvz"))) << c.name;
        const auto message = readBytes(folder.file("stderr"));
        EXPECT_NE(std::string(message.begin(), message.end()).find("font.txt:"), std::string::npos)
            << c.name;
    }
}

}  // namespace
