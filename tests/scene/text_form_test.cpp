// The checker of the invitation text on small broken texts, and the build step that runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/maketext/text_form.h"

namespace {

using Lines = std::vector<std::string>;

// 210 blank lines of 35 spaces, with the exit hint centred on line 13.
Lines goodLines() {
    Lines lines(210, std::string(35, ' '));
    // The index counts from 0, so the checker reports this line as 14. The padding is 7 + 20 + 8 =
    // 35 columns, the same width as the blank lines.
    lines[13] = "       press escape to exit        ";
    return lines;
}

// The end goes after the last line too, so 210 lines give 210 line ends.
std::string joined(const Lines& lines, const char* end = "\n") {
    std::string text;
    for (const auto& line : lines) {
        text += line + end;
    }
    return text;
}

TEST(TextForm, AcceptsAWellFormedText) {
    Lines lines = goodLines();
    // This line has 36 characters and the next is cut to 32. Both pass, while the broken cases
    // with 37 and 31 fail, which pins the two length limits.
    lines[1] = "  [kestrel] and [flint] - #1 @ 4:30)";
    lines[2] = " [kvz.example.org/] -                ";
    lines[2].resize(32);
    EXPECT_TRUE(textform::checkText(joined(lines)).empty());
    // A last line without its newline is still a line.
    std::string text = joined(lines);
    text.pop_back();
    EXPECT_TRUE(textform::checkText(text).empty());
}

// One way to spoil a good text: breakIt edits the lines in place, and saying is a part of the
// expected message, not the whole of it.
struct BrokenText {
    const char* name;
    std::function<void(Lines&)> breakIt;
    int line;  // as an editor counts, from 1
    const char* saying;
};

class BrokenTexts : public ::testing::TestWithParam<BrokenText> {};

TEST_P(BrokenTexts, ReportTheLineAndWhatIsWrong) {
    const BrokenText c = GetParam();
    Lines lines = goodLines();
    c.breakIt(lines);
    const auto problems = textform::checkText(joined(lines));
    // Exactly one problem, so a single mistake must not set off further reports. It also guards
    // the problems[0] reads below.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, c.line);
    EXPECT_NE(problems[0].what.find(c.saying), std::string::npos) << problems[0].what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenTexts,
    ::testing::Values(
        BrokenText{"lineMissing", [](Lines& l) { l.pop_back(); }, 210, "ends after 209 lines"},
        BrokenText{"lineTooMany", [](Lines& l) { l.push_back(l[0]); }, 211, "211 lines"},
        BrokenText{"tooLong", [](Lines& l) { l[4] += "  "; }, 5, "37 characters"},
        BrokenText{"tooShort", [](Lines& l) { l[7].resize(31); }, 8, "31 characters"},
        BrokenText{"capital", [](Lines& l) { l[20][3] = 'A'; }, 21, "'A' at column 4"},
        BrokenText{"comma", [](Lines& l) { l[30][5] = ','; }, 31, "',' at column 6"},
        BrokenText{"tab", [](Lines& l) { l[40][9] = '\t'; }, 41, "byte 0x09 at column 10"},
        BrokenText{"endMark", [](Lines& l) { l[50][0] = '$'; }, 51, "'$' at column 1"},
        BrokenText{"closesNothing", [](Lines& l) { l[60].replace(2, 3, "a]b"); }, 61,
                   "']' at column 4 closes no highlight"},
        BrokenText{"leftOpen", [](Lines& l) { l[70].replace(2, 3, "[ab"); }, 71,
                   "opened at column 3 is not closed"},
        BrokenText{"nested", [](Lines& l) { l[80].replace(1, 8, "[a [b] ]"); }, 81,
                   "'[' at column 5 opens a highlight inside"},
        BrokenText{"exitHintChanged", [](Lines& l) { l[13] = l[12]; }, 14,
                   "\"press escape to exit\""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TextForm, WindowsLineEndsAreRejected) {
    const auto problems = textform::checkText(joined(goodLines(), "\r\n"));
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0].line, 1);
    EXPECT_NE(problems[0].what.find("byte 0x0D"), std::string::npos);
}

// The build runs maketext: a broken text must fail it with "file:line:", a good one must
// leave the table's source.
class MakeText : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, because mkdtemp overwrites the six X's in place with the name it made.
        char pattern[] = "/tmp/maketext_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Returns the command's exit status, or -1 if it did not exit normally. The text, the table
    // and the error output all stay in the test's directory for later checks.
    int run(const Lines& lines) {
        // The temporary stream closes at the end of this statement, so the text is fully on disk
        // before the command reads it.
        std::ofstream(directory / "invitation.txt") << joined(lines);
        const std::string command =
            std::string(MAKETEXT) + " " + (directory / "invitation.txt").string() + " " +
            (directory / "table.cpp").string() + " 2> " + (directory / "errors").string();
        const int status = std::system(command.c_str());
        // WEXITSTATUS has a meaning only when WIFEXITED holds.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A file that cannot be opened reads as an empty string.
    std::string read(const char* name) {
        std::ifstream file(directory / name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Made afresh for each test, so a table.cpp found here can only come from that test's own run.
    std::filesystem::path directory;
};

TEST_F(MakeText, FailsOnABrokenTextNamingItsLine) {
    Lines lines = goodLines();
    // The capital is at index 2 of line index 4, hence "5: 'K' at column 3" below.
    lines[4] = "  Kestrel                          ";
    EXPECT_NE(run(lines), 0);
    EXPECT_NE(read("errors").find("invitation.txt:5: 'K' at column 3"), std::string::npos)
        << read("errors");
    // A rejected text must leave no table behind that a build could go on to compile.
    EXPECT_FALSE(std::filesystem::exists(directory / "table.cpp"));
}

TEST_F(MakeText, WritesTheTableOfAGoodText) {
    Lines lines = goodLines();
    lines[0] = "  [zu!]                            ";
    ASSERT_EQ(run(lines), 0) << read("errors");
    const std::string table = read("table.cpp");
    EXPECT_NE(table.find("invitationText[textLineCount][textSlotBytes]"), std::string::npos);
    // Each line becomes a quoted string with a '$' added after its 35 characters. The checker
    // refuses '$' within the text, so the first one found is the end of the line.
    EXPECT_NE(table.find("\"  [zu!]                            $\",\n"), std::string::npos);
    EXPECT_NE(table.find("\"       press escape to exit        $\",\n"), std::string::npos);
}

}  // namespace
