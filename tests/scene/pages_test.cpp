// The page timing over whole cycles, the page layout, and the built-in text table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include "tests/scene/scene_fixtures.h"

namespace {

// Where the stage table puts the text on a page's frame f. The first page starts one frame
// behind, since its slide-in begins at frame 1 and not 0.
int expectedOffset(int f, bool firstPage) {
    const int slideEnd = firstPage ? 51 : 50;
    const int rising = firstPage ? -500 + 10 * f : -490 + 10 * f;
    if (f <= slideEnd) {
        return rising;
    }
    if (f <= 440) {
        return 10;
    }
    if (f <= 491) {
        return 10 - 10 * (f - 440);
    }
    return -500;
}

TEST(Pages, TenCallsSlideTheFirstPageHalfwayIn) {
    resetScene();
    for (int j = 0; j < 10; ++j) {
        advancePages();
    }
    EXPECT_EQ(sceneState.pageFrame, 10);
    EXPECT_EQ(sceneState.pageFirstLine, 0);
    EXPECT_EQ(sceneState.textOffsetX, -400);
}

TEST(Pages, RunTheirStagesThroughTwoWholeCycles) {
    resetScene();
    // 7500 frames a cycle for our fifteen pages; as many as the built text has.
    const int cycle = 500 * (textLineCount / pageLines);
    for (int j = 1; j <= 2 * cycle + 600; ++j) {
        advancePages();
        const SceneState& s = sceneState;
        ASSERT_EQ(s.pageFrame, j % 500) << j;
        ASSERT_EQ(s.pageFirstLine, 14 * (j / 500) % textLineCount) << j;
        ASSERT_EQ(s.textOffsetX, expectedOffset(s.pageFrame, j < 500)) << j;
    }
}

TEST(Pages, TurnOnTheFrameThatReaches500) {
    resetScene();
    for (int j = 0; j < 499; ++j) {
        advancePages();
    }
    EXPECT_EQ(sceneState.textOffsetX, -500);
    advancePages();
    EXPECT_EQ(sceneState.pageFrame, 0);
    EXPECT_EQ(sceneState.pageFirstLine, 14);
    EXPECT_EQ(sceneState.textOffsetX, -490);

    // After the page at line 196 comes the one at line 0, never one at line 210.
    sceneState.pageFirstLine = 196;
    sceneState.pageFrame = 499;
    advancePages();
    EXPECT_EQ(sceneState.pageFirstLine, 0);
}

constexpr Pixel sentinel = 0x00123456;

// Rows 210, 222, ... 354 and then 364: the last line sits only 10 rows lower.
TEST(Pages, DrawFourteenLinesWithTheLastAtRow364) {
    resetScene();
    fontStrip.fill(255);
    fillFrame(sentinel);
    sceneState.textOffsetX = 10;
    drawTextPage();

    Frame expected(framePixels, sentinel);
    const int rows[14] = {210, 222, 234, 246, 258, 270, 282, 294, 306, 318, 330, 342, 354, 364};
    bool highlighted = false;
    for (int k = 0; k < 14; ++k) {
        const char* line = invitationText[k];
        for (int c = 0; line[c] != '$'; ++c) {
            if (line[c] == '[' || line[c] == ']') {
                highlighted = line[c] == '[';
            } else if (line[c] != ' ') {
                const int x = 10 + 13 * c;
                paint(expected, {x, rows[k], x + 11, rows[k] + 8},
                      highlighted ? textHighlight : textInk);
            }
        }
    }
    EXPECT_EQ(firstDifference(snapshot(), expected), "");
    EXPECT_EQ(std::string_view(invitationText[13], textSlotBytes).find("press escape to exit"), 7u);

    // The same page hidden at the slide's start draws nothing.
    fillFrame(sentinel);
    sceneState.textOffsetX = -500;
    drawTextPage();
    EXPECT_EQ(firstDifference(snapshot(), Frame(framePixels, sentinel)), "");
}

// Each slot holds its line from the party's invitation.txt, then '$', then the block's unused
// bytes; every line
// ends in the normal ink, so no page starts highlighted; the lines make whole pages.
TEST(InvitationText, TableHoldsEveryLineInItsSlot) {
    std::ifstream file(INVITATION_TEXT);
    ASSERT_TRUE(file);
    std::string line;
    int n = 0;
    for (; std::getline(file, line); ++n) {
        ASSERT_LT(n, textLineCount);
        const char* slot = invitationText[n];
        const std::string_view held(slot, line.size());
        EXPECT_EQ(held, line) << n;
        EXPECT_EQ(slot[line.size()], '$') << n;
        EXPECT_LE(line.size(), 36u) << n;
        for (int i = static_cast<int>(line.size()) + 1; i < textSlotBytes; ++i) {
            ASSERT_EQ(slot[i], partyblock::unused) << n;
        }
        int open = 0;
        for (const char c : line) {
            open += c == '[' ? 1 : c == ']' ? -1 : 0;
            ASSERT_GE(open, 0) << n;
            ASSERT_LE(open, 1) << n;
        }
        EXPECT_EQ(open, 0) << n;
    }
    EXPECT_EQ(n, textLineCount);
    EXPECT_EQ(n % pageLines, 0);
}

}  // namespace
