// The checker of the invitation text on small broken texts, and the tool the build runs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "assets/archive_format.h"
#include "tests/assets/temp_folder.h"
#include "tools/maketext/text_form.h"

namespace {

using Lines = std::vector<std::string>;

// 210 blank lines of 35 spaces, with the exit hint centred on line 13.
Lines goodLines() {
    Lines lines(210, std::string(35, ' '));
    lines[13] = "       press escape to exit        ";
    return lines;
}

std::string joined(const Lines& lines, const char* end = "\n") {
    std::string text;
    for (const auto& line : lines) {
        text += line + end;
    }
    return text;
}

TEST(TextForm, AcceptsWellFormedTexts) {
    Lines lines = goodLines();
    lines[1] = "  [kestrel] and [flint] - #1 @ 4:30)";
    lines[2] = " we're here, aren't we? _^_";
    lines[3] = "";  // trailing spaces are optional
    lines[4] = "  short";
    const std::string text = joined(lines);
    // One page, fifteen, thirty: any whole number of pages up to thirty.
    Lines onePage(lines.begin(), lines.begin() + 14);
    Lines thirtyPages = lines;
    thirtyPages.insert(thirtyPages.end(), lines.begin(), lines.end());
    for (const std::string& good : {text, joined(onePage), joined(thirtyPages)}) {
        const auto check = textform::checkText(good);
        EXPECT_TRUE(check.passed()) << check.problems[0].what;
    }
    // A last line without its newline is still a line.
    EXPECT_TRUE(textform::checkText(text.substr(0, text.size() - 1)).passed());
}

struct BrokenText {
    const char* name;
    std::function<void(Lines&)> breakIt;
    int line;    // as an editor counts, from 1
    int column;  // 0 for the whole line or text
    const char* saying;
};

class BrokenTexts : public ::testing::TestWithParam<BrokenText> {};

TEST_P(BrokenTexts, ReportTheLineColumnAndWhatIsWrong) {
    const BrokenText c = GetParam();
    Lines lines = goodLines();
    c.breakIt(lines);
    const auto check = textform::checkText(joined(lines));
    ASSERT_EQ(check.problems.size(), 1u);
    EXPECT_EQ(check.problems[0].line, c.line);
    EXPECT_EQ(check.problems[0].column, c.column);
    EXPECT_NE(check.problems[0].what.find(c.saying), std::string::npos) << check.problems[0].what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenTexts,
    ::testing::Values(
        BrokenText{"lineMissing", [](Lines& l) { l.pop_back(); }, 210, 0,
                   "ends after 209 lines; pages are 14 lines each, so it needs 196 or 210"},
        BrokenText{"lineTooMany", [](Lines& l) { l.push_back(l[0]); }, 212, 0,
                   "so it needs 210 or 224"},
        BrokenText{"noLines", [](Lines& l) { l.clear(); }, 1, 0, "so it needs 14"},
        BrokenText{"morePagesThanThirty", [](Lines& l) { l.resize(434, l[0]); }, 421, 0,
                   "434 lines; the text holds at most 30 pages of 14 lines (420)"},
        BrokenText{"tooLong", [](Lines& l) { l[4] += "  "; }, 5, 37,
                   "37 characters; a line holds at most 36"},
        BrokenText{"capital", [](Lines& l) { l[20][3] = 'A'; }, 21, 4,
                   "'A'; the font has lower case letters only"},
        BrokenText{"quote", [](Lines& l) { l[30][5] = '"'; }, 31, 6,
                   "'\"' is not a character the font shows"},
        BrokenText{"tab", [](Lines& l) { l[40][9] = '\t'; }, 41, 10, "a tab"},
        BrokenText{"endMark", [](Lines& l) { l[50][0] = '$'; }, 51, 1, "'$' is not a character"},
        BrokenText{"notAscii", [](Lines& l) { l[51][2] = '\xC3'; }, 52, 3, "byte 0xC3"},
        // A letter of several bytes is one problem at its first byte, shown as typed.
        BrokenText{"accented", [](Lines& l) { l[52].replace(2, 1, "\xC3\xA9"); }, 53, 3,
                   "'\xC3\xA9' (U+00E9) is not a character the font shows"},
        BrokenText{"euro", [](Lines& l) { l[53].replace(0, 1, "\xE2\x82\xAC"); }, 54, 1,
                   "'\xE2\x82\xAC' (U+20AC)"},
        BrokenText{"emoji", [](Lines& l) { l[54].replace(4, 1, "\xF0\x9F\x8E\x89"); }, 55, 5,
                   "(U+1F389)"},
        // Controls and marks that turn text are named, never printed.
        BrokenText{"c1Control", [](Lines& l) { l[55].replace(1, 1, "\xC2\x9B"); }, 56, 2,
                   "U+009B is not"},
        BrokenText{"rightToLeft", [](Lines& l) { l[56].replace(1, 1, "\xE2\x80\xAE"); }, 57, 2,
                   "U+202E is not"},
        // An overlong form and a surrogate are no characters: each byte is told.
        BrokenText{"overlong", [](Lines& l) { l[57].replace(1, 1, "\xC0"); }, 58, 2, "byte 0xC0"},
        BrokenText{"closesNothing", [](Lines& l) { l[60].replace(2, 3, "a]b"); }, 61, 4,
                   "']' closes no highlight"},
        BrokenText{"leftOpen", [](Lines& l) { l[70].replace(2, 3, "[ab"); }, 71, 3,
                   "not closed on its line"},
        BrokenText{"nested", [](Lines& l) { l[80].replace(1, 8, "[a [b] ]"); }, 81, 5,
                   "'[' opens a highlight inside the one opened at column 2"},
        BrokenText{"exitHintChanged", [](Lines& l) { l[13] = l[12]; }, 14, 0,
                   "\"press escape to exit\""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A line's length counts a letter of several bytes once; every column is that of a first byte.
TEST(TextForm, CountsALettersBytesAsOneCharacter) {
    Lines lines = goodLines();
    lines[7] = std::string(35, ' ') + "\xC3\xA9" + "ab";
    const auto check = textform::checkText(joined(lines));
    ASSERT_EQ(check.problems.size(), 2u);
    EXPECT_EQ(check.problems[0].column, 38);
    EXPECT_NE(check.problems[0].what.find("38 characters"), std::string::npos)
        << check.problems[0].what;
    EXPECT_EQ(check.problems[1].column, 36);
    EXPECT_NE(check.problems[1].what.find("(U+00E9)"), std::string::npos) << check.problems[1].what;
}

TEST(TextForm, WindowsLineEndsAreRejected) {
    const auto check = textform::checkText(joined(goodLines(), "\r\n"));
    ASSERT_FALSE(check.passed());
    EXPECT_EQ(check.problems[0].line, 1);
    EXPECT_NE(check.problems[0].what.find("carriage return"), std::string::npos);
}

// A long line of nonsense is told a few dozen times and then only counted.
TEST(TextForm, TellsAFewDozenProblemsAndCountsTheRest) {
    Lines lines = goodLines();
    lines[5] = std::string(2'000'000, '\xFF');
    const auto check = textform::checkText(joined(lines));
    ASSERT_EQ(check.problems.size(), textform::mostProblemsShown);
    EXPECT_NE(check.problems[0].what.find("2000000 characters"), std::string::npos);
    EXPECT_EQ(check.problems.size() + check.unshown, 2'000'001u);
}

// The build checks the text as it makes the party's block: a broken text must fail it with
// "file:line:column:", a good one must leave the block's source, and nothing half-made may
// stay behind.
class MakeText : public ::testing::Test {
  protected:
    int run(const std::string& input, const std::string& prefix = "") {
        const std::string command = prefix + "'" + PARTYBLOCK + "' source '" + DEFAULT_SETTINGS +
                                    "' '" + input + "' '" + folder.file("table.cpp") + "' 2> '" +
                                    folder.file("errors") + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int run(const Lines& lines, const std::string& prefix = "") {
        std::ofstream(folder.file("invitation.txt")) << joined(lines);
        return run(folder.file("invitation.txt"), prefix);
    }
    std::string read(const char* name) {
        const auto bytes = readBytes(folder.file(name));
        return {bytes.begin(), bytes.end()};
    }
    // Only the source and the messages: no table, no part file.
    bool nothingMade() {
        return !std::filesystem::exists(folder.file("table.cpp")) &&
               !std::filesystem::exists(folder.file("table.cpp.part"));
    }

    TempFolder folder;
};

TEST_F(MakeText, FailsOnABrokenTextNamingItsLineAndColumn) {
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"  Kestrel", ":5:3: 'K'; the font has lower case letters only"},
        {std::string(40, 'a'), ":5:37: 40 characters; a line holds at most 36"},
    };
    for (const auto& c : cases) {
        Lines lines = goodLines();
        lines[4] = c.line;
        EXPECT_EQ(run(lines), 1);
        EXPECT_EQ(read("errors"), folder.file("invitation.txt") + c.error + "\n");
        EXPECT_TRUE(nothingMade());
    }
}

TEST_F(MakeText, RefusesWhatIsNoTextInOneLine) {
    const struct {
        const char* name;
        std::string input;
        std::string error;
    } cases[] = {
        {"folder", folder.path().string(), ": is a folder, not a file"},
        {"missing", folder.file("none.txt"), ": not a readable file"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.input), 1) << c.name;
        EXPECT_EQ(read("errors"), "partyblock: " + c.input + c.error + "\n") << c.name;
        EXPECT_TRUE(nothingMade()) << c.name;
    }
}

TEST_F(MakeText, TellsAFewDozenProblemsOfANonsenseFile) {
    Lines lines = goodLines();
    lines[0] = std::string(100'000, '\x01');
    EXPECT_EQ(run(lines), 1);
    const std::string errors = read("errors");
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 31);
    EXPECT_NE(errors.find(": and 99971 more problems\n"), std::string::npos) << errors;
}

// The source defines the block with every line in its slot, byte for byte.
TEST_F(MakeText, WritesTheBlockOfAGoodText) {
    Lines lines = goodLines();
    lines[0] = "  [zu!], isn't it";
    ASSERT_EQ(run(lines), 0) << read("errors");
    const std::string table = read("table.cpp");
    EXPECT_NE(table.find("const partyblock::PartyBlock partyBlock = {"), std::string::npos);
    // Line 1 and its '$', then the unused bytes, '$' too.
    std::string slot = "{32,32,91,122,117,33,93,44,32,105,115,110,39,116,32,105,116";
    for (int i = 17; i < archive::textSlotBytes; ++i) {
        slot += ",36";
    }
    EXPECT_NE(table.find("        " + slot + "},\n"), std::string::npos) << table.substr(0, 2000);
}

// A disk that fills while the table is written: the table made before stays as it was.
TEST_F(MakeText, AFullDiskKeepsTheEarlierTableAndLeavesNoPart) {
    ASSERT_EQ(run(goodLines()), 0);
    const std::string before = read("table.cpp");
    Lines lines = goodLines();
    lines[1] = "  changed";
    EXPECT_EQ(run(lines, "ulimit -f 4; "), 1);
    EXPECT_NE(read("errors").find("table.cpp.part: cannot be written"), std::string::npos)
        << read("errors");
    EXPECT_EQ(read("table.cpp"), before);
    EXPECT_FALSE(std::filesystem::exists(folder.file("table.cpp.part")));
}

}  // namespace
