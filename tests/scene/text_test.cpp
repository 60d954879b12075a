// The text renderer on small fonts: the glyph map, the cells, the left clip and the ink that
// brackets switch for later lines and frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/scene/scene_fixtures.h"

namespace {

constexpr Pixel sentinel = 0x00123456;
// The inks the party's settings give, which resetScene starts the text with.
const Pixel normal = textInk;
const Pixel highlight = textHighlight;
constexpr int lineY = 100;

// Every glyph solid; the 13th column of each cell and the columns past the last cell hold
// ink too, which the renderer must never read.
void solidFont() {
    fontStrip.fill(255);
}

class Text : public ::testing::Test {
  protected:
    void SetUp() override {
        resetScene();
        solidFont();
        fillFrame(sentinel);
    }
};

struct Span {
    int first, last;
    Pixel ink;
};

struct LineCase {
    const char* name;
    std::string text;
    int x;
    std::vector<Span> drawn;
};

class Lines : public Text, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, DrawOnlyTheirGlyphColumns) {
    const LineCase c = GetParam();
    Frame expected = snapshot();
    for (const Span& s : c.drawn) {
        paint(expected, {s.first, lineY, s.last, lineY + 8}, s.ink);
    }
    drawTextLine(c.text.c_str(), c.x, lineY);
    EXPECT_EQ(firstDifference(snapshot(), expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lines,
    ::testing::Values(
        LineCase{"endMarkOnly", "$", 0, {}},
        LineCase{"brackets", "a[b]c$", 0, {{0, 11, normal}, {26, 37, highlight}, {52, 63, normal}}},
        LineCase{"fiveColumnsLeftOfTheFrame", "a$", -5, {{0, 6, normal}}},
        // A whole glyph, then one cut at the frame's right edge: the cut one never writes
        // into the next row.
        LineCase{"cutAtTheRightEdge", "ab$", 624, {{624, 635, normal}, {637, 639, normal}}},
        LineCase{"hiddenAtTheSlideStart", std::string(36, 'w') + "$", -500, {}},
        // Characters without a glyph draw nothing but keep their cell.
        LineCase{"unmappedTakeACell", "a\tA(b$", 0, {{0, 11, normal}, {52, 63, normal}}},
        LineCase{"spacesTakeACell", "  ) $", 100, {{126, 137, normal}}},
        LineCase{"nothingAfterTheEndMark", "a$b", 0, {{0, 11, normal}}},
        LineCase{"nulDoesNotEndALine", std::string("\0z$", 3), 0, {{13, 24, normal}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(Text, InkCarriesAcrossLinesAndFrames) {
    drawTextLine("$", 0, lineY);
    EXPECT_EQ(sceneState.inkColour, normal);
    drawTextLine("[$", 0, lineY);
    EXPECT_EQ(firstDifference(snapshot(), Frame(framePixels, sentinel)), "");
    EXPECT_EQ(sceneState.inkColour, highlight);

    drawTextLine("$", 0, lineY);
    EXPECT_EQ(sceneState.inkColour, highlight);
    drawTextLine("a]$", 0, lineY);
    EXPECT_EQ(framePixel(0, lineY), highlight);
    EXPECT_EQ(sceneState.inkColour, normal);
    drawTextLine("  b$", 0, lineY);
    EXPECT_EQ(framePixel(26, lineY), normal);
}

TEST_F(Text, AnyNonZeroStripByteIsInk) {
    fontStrip.fill(0);
    fontStrip[0] = 1;
    fontStrip[1] = 255;
    fontStrip[8 * 640 + 11] = 7;
    drawTextLine("a$", 0, lineY);
    Frame expected(framePixels, sentinel);
    expected[lineY * frameWidth + 0] = normal;
    expected[lineY * frameWidth + 1] = normal;
    expected[(lineY + 8) * frameWidth + 11] = normal;
    EXPECT_EQ(firstDifference(snapshot(), expected), "");
}

// Cell k of the marker font has one ink pixel, at column k / 9 and row k % 9.
void markerFont() {
    fontStrip.fill(0);
    for (int cell = 0; cell < 49; ++cell) {
        fontStrip[(cell % 9) * 640 + cell * 13 + cell / 9] = 1;
    }
}

TEST_F(Text, EveryMappedCharacterDrawsItsCell) {
    std::vector<std::pair<char, int>> map;
    for (int i = 0; i < 26; ++i) {
        map.push_back({static_cast<char>('a' + i), i});
    }
    for (int i = 0; i < 10; ++i) {
        map.push_back({static_cast<char>('0' + i), 26 + i});
    }
    const std::pair<char, int> signs[] = {{'#', 36}, {'!', 37}, {'?', 38}, {'-', 39}, {'.', 40},
                                          {'@', 41}, {'/', 42}, {',', 43}, {':', 44}, {'_', 45},
                                          {'^', 46}, {')', 47}, {'\'', 48}};
    map.insert(map.end(), std::begin(signs), std::end(signs));
    ASSERT_EQ(map.size(), 49u);

    markerFont();
    for (const auto& [character, cell] : map) {
        fillFrame(sentinel);
        const char line[] = {character, '$'};
        drawTextLine(line, 0, lineY);
        Frame expected(framePixels, sentinel);
        expected[(lineY + cell % 9) * frameWidth + cell / 9] = normal;
        ASSERT_EQ(firstDifference(snapshot(), expected), "") << character;
    }
}

}  // namespace
