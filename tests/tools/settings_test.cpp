#include "tools/party/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "assets/party_block.h"
#include "tests/assets/temp_folder.h"

namespace {

const std::string allKeys =
    "party = kvz iv\nfull name = kilobyte valley zone\nmakers = kestrel and flint\n"
    "with = zu!\ndates = 1 - 3 may\nplace = a hall\ntitle = \" a title \"\ncredit = us\n";

TEST(Settings, TheDefaultPartyReadsWithItsExactTitle) {
    std::string error;
    const auto settings = party::readSettings(DEFAULT_SETTINGS, error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ((*settings)["party"], "kvz iv");
    EXPECT_EQ((*settings)["title"], " ( Kestrel and FLINT ) - KVZ IV Invitation - ( Zu! )");
}

TEST(Settings, CommentsBlankLinesAndQuotesKeepValuesExact) {
    TempFolder folder;
    std::ofstream(folder.file("s.txt")) << "# a comment\n\n" << allKeys;
    std::string error;
    const auto settings = party::readSettings(folder.file("s.txt"), error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ((*settings)["title"], " a title ");
    EXPECT_EQ((*settings)["full name"], "kilobyte valley zone");
    EXPECT_EQ((*settings)["nothing"], "");
}

// The longest party name the settings take names the release's files within what any system
// holds.
TEST(Settings, TheLongestPartyNameNamesFilesAnySystemHolds) {
    TempFolder folder;
    const std::string longest(party::partyNameColumns, 'a');
    std::ofstream(folder.file("s.txt"))
        << allKeys.substr(allKeys.find('\n') + 1) << "party = " << longest << "\n";
    std::string error;
    const auto settings = party::readSettings(folder.file("s.txt"), error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ((*settings)["party"], longest);
    const std::string page = party::fileStem(longest) + "-invitation-web.zip";
    std::ofstream(folder.file(page)) << "x";
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file(page)));
}

// Some editors put a byte-order mark first; it is no part of the first key.
TEST(Settings, AByteOrderMarkFirstIsSkipped) {
    TempFolder folder;
    std::ofstream(folder.file("s.txt")) << "\xEF\xBB\xBF" << allKeys;
    std::string error;
    const auto settings = party::readSettings(folder.file("s.txt"), error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ((*settings)["party"], "kvz iv");
}

struct BadSettings {
    const char* name;
    std::string text;
    std::string error;  // after "<file>:"
};

class SettingsFaults : public testing::TestWithParam<BadSettings> {};

TEST_P(SettingsFaults, AreOneLineNamingTheFileAndLine) {
    TempFolder folder;
    const std::string path = folder.file("s.txt");
    std::ofstream(path) << GetParam().text;
    std::string error;
    EXPECT_FALSE(party::readSettings(path, error));
    EXPECT_EQ(error, path + ":" + GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFaults,
    testing::Values(
        BadSettings{"NoEquals", "party kvz\n", "1: expected \"key = value\""},
        BadSettings{"UnknownKey", "# x\nparyt = kvz\n", "2: unknown setting \"paryt\""},
        // A key is quoted as it is only where it is printable: no control reaches the terminal.
        BadSettings{"UnknownKeyWithControls", "\x1b[31mparty\x07 = kvz\n",
                    "1: unknown setting \"\\x1B[31mparty\\x07\""},
        BadSettings{"UnknownKeyNotAscii", "p\xc3\xa4rty = kvz\n",
                    "1: unknown setting \"p\\xC3\\xA4rty\""},
        BadSettings{"PartyNameTooLong", "party = " + std::string(65, 'a') + "\n",
                    "1: \"party\" is 65 characters long; at most 64, as the release's files are "
                    "named from it"},
        BadSettings{"Twice", allKeys + "party = again\n", "9: \"party\" is given twice"},
        BadSettings{"OpenQuote", "title = \" open\n",
                    "1: the quoted value of \"title\" has no closing quote"},
        BadSettings{"NotAscii", "party = k\xc3\xa4z\n",
                    "1: \"party\" holds a character outside plain ASCII"},
        BadSettings{"Missing", "party = kvz\n", " the setting \"full name\" is missing"},
        BadSettings{"EmptyParty", "party =\n",
                    "1: \"party\" is empty; the pictures, the window and the release are named "
                    "from it"},
        BadSettings{"EmptyMakers", "# x\nmakers = \"\"\n",
                    "2: \"makers\" is empty; the pictures, the window and the release are named "
                    "from it"},
        BadSettings{"NotAColour", "ink = blue\n",
                    "1: \"ink\" is \"blue\"; a colour is written #rrggbb, as #f51029"},
        BadSettings{"ColourCutShort", "highlight = #f5102\n",
                    "1: \"highlight\" is \"#f5102\"; a colour is written #rrggbb, as #f51029"},
        BadSettings{"OptionalTwice", "web = a\nweb = b\n", "2: \"web\" is given twice"},
        BadSettings{"LongOtherCredit", "other credit = " + std::string(61, 'x') + "\n",
                    "1: \"other credit\" is 61 characters long; at most 60 keep it one line of "
                    "the credits"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The optional keys may be left out or given; colours read in either case.
TEST(Settings, OptionalKeysHaveTheIntrosOwnDefaults) {
    const std::pair<std::string, party::TextInks> cases[] = {
        {"", {0x000000, 0xF51029}},
        {"ink = #2040C0\n", {0x2040C0, 0xF51029}},
        {"highlight = #00ff7f\nink = #ffffff\nweb = https://a.example/\n", {0xFFFFFF, 0x00FF7F}},
    };
    for (const auto& [extra, inks] : cases) {
        TempFolder folder;
        std::ofstream(folder.file("s.txt")) << allKeys << extra;
        std::string error;
        const auto settings = party::readSettings(folder.file("s.txt"), error);
        ASSERT_TRUE(settings) << error;
        EXPECT_EQ(party::textInks(*settings).ink, inks.ink) << extra;
        EXPECT_EQ(party::textInks(*settings).highlight, inks.highlight) << extra;
    }
}

TEST(Settings, AFolderIsNotASettingsFile) {
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(party::readSettings(folder.path(), error));
    EXPECT_EQ(error, folder.path().string() + ": is a folder, not a file");
}

TEST(Settings, FileStemsAreLowerCaseWordsJoinedByDashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"kvz iv", "kvz-iv"}, {"  Big Party 2027!", "big-party-2027"}, {"!!!", "party"}};
    for (const auto& [name, stem] : cases) {
        EXPECT_EQ(party::fileStem(name), stem) << name;
    }
}

// The program's window title is the built party's "title", exactly.
TEST(WindowTitle, IsTheBuiltPartysTitleSetting) {
    std::string error;
    const auto settings = party::readSettings(BUILT_PARTY_SETTINGS, error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(std::string(partyBlock.title), (*settings)["title"]);
}

std::string readText(const std::string& path) {
    const auto bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

// The block's source, made from settings with titles that a string literal would have to
// escape (quotes, backslashes, a trigraph's "??/") and with inks of their own or none,
// compiles without a warning, with all warnings as errors, to the very title and inks: our
// folder's are the intro's own (black, and red 245, green 16, blue 41 for highlights).
TEST(PartyBlockSource, CompilesCleanlyToTheTitleAndInksThemselves) {
    const struct {
        std::string title;
        std::string inks;
        std::string shown;  // after the title
    } cases[] = {
        {"what\?\?/ no\?\?=", "", " 000000 F51029"},
        {"say \"hi\" \\ there\?\?)", "ink = #ffeedd\nhighlight = #0A0b0C\n", " FFEEDD 0A0B0C"},
        {"\?\?\?!?", "ink = #000000\nhighlight = #000000\n", " 000000 000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempFolder folder;
        std::string text = allKeys;
        text.replace(text.find("title = \" a title \""), 19, "title = " + c.title);
        std::ofstream(folder.file("s.txt")) << text << c.inks;
        std::ofstream(folder.file("main.cpp"))
            << "#include <cstdio>\n#include \"assets/party_block.h\"\n"
               "int main() { return std::printf(\"%s %06X %06X\", partyBlock.title,\n"
               "    unsigned(partyBlock.ink), unsigned(partyBlock.highlight)) < 0; }\n";
        const std::string command =
            "cd '" + folder.path().string() + "' && '" + PARTYBLOCK + "' source s.txt '" +
            DEFAULT_PARTY + "/invitation.txt' block.cpp && '" + CXX_COMPILER +
            "' -std=c++20 -Wall -Wextra -Wpedantic -Werror -I'" + SOURCE_DIR +
            "' block.cpp main.cpp -o block 2>errors && " + "./block >shown";
        EXPECT_EQ(std::system(command.c_str()), 0) << readText(folder.file("errors"));
        EXPECT_EQ(readText(folder.file("shown")), c.title + c.shown);
    }
}

}  // namespace
