// The release's .nfo and file_id.diz: plain 7-bit text within their columns and lines, holding
// what the settings say, for the default party and for settings that strain the layout.
#include "tools/makerelease/texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/assets/temp_folder.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs of spaces and line ends as one space, so that wrapped values read whole.
std::string flowed(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const char flat = c == '\n' ? ' ' : c;
        if (flat != ' ' || (!out.empty() && out.back() != ' ')) {
            out += flat;
        }
    }
    return out;
}

void expectPlainText(const std::string& text, int columns, int maxLines) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte <= 0x7E)) << "byte " << int(byte);
    }
    const auto lines = linesOf(text);
    EXPECT_LE(static_cast<int>(lines.size()), maxLines);
    for (const std::string& line : lines) {
        EXPECT_LE(static_cast<int>(line.size()), columns) << line;
    }
}

struct TextsCase {
    const char* name;
    party::Settings settings;
    // Every value appears whole in the .nfo (a word longer than a line is cut).
    bool valuesWhole;
};

void PrintTo(const TextsCase& textsCase, std::ostream* out) {
    *out << textsCase.name;
}

party::Settings settingsWith(std::string partyName, std::string place, std::string with) {
    party::Settings settings;
    settings.values = {{"party", std::move(partyName)}, {"full name", "kilobyte valley zone"},
                       {"makers", "kestrel and flint"}, {"with", std::move(with)},
                       {"dates", "16 - 18 april 2027"}, {"place", std::move(place)},
                       {"title", " a title "}};
    return settings;
}

party::Settings defaultParty() {
    std::string error;
    const auto settings = party::readSettings(DEFAULT_SETTINGS, error);
    return settings ? *settings : party::Settings{};
}

const std::string longWords =
    "the great hall of the old brickworks at the far end of the long road out of marrowby, "
    "third door on the left past the canal bridge and the water tower, eldmark";

class ReleaseTextsTest : public testing::TestWithParam<TextsCase> {};

TEST_P(ReleaseTextsTest, KeepTheirLimitsAndSayWhatTheSettingsSay) {
    const party::Settings& settings = GetParam().settings;
    const std::string nfo = release::makeNfo({settings, {}, false, {}});
    const std::string diz = release::makeFileIdDiz({settings, {}, false, {}});
    expectPlainText(nfo, release::nfoColumns, 1000);
    expectPlainText(diz, release::dizColumns, release::dizLines);

    // The title is drawn in text characters above the rest.
    const auto nfoLines = linesOf(nfo);
    int drawnRows = 0;
    for (std::size_t i = 0; i < 8 && i < nfoLines.size(); ++i) {
        drawnRows += nfoLines[i].find("##") != std::string::npos;
    }
    EXPECT_GE(drawnRows, 5);
    if (GetParam().valuesWhole) {
        for (const char* key : {"party", "full name", "makers", "with", "dates", "place"}) {
            EXPECT_NE(flowed(nfo).find(flowed(settings[key])), std::string::npos) << key;
        }
        EXPECT_NE(flowed(diz).find(settings["dates"]), std::string::npos);
    }
    // However much is left off, the last line says what the archive holds.
    EXPECT_EQ(linesOf(diz).back(), "linux x86-64 x11 intro, 640x480, xm music");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ReleaseTextsTest,
    testing::Values(
        TextsCase{"DefaultParty", defaultParty(), true},
        TextsCase{"Short", settingsWith("kvz iv", "a hall", "zu!"), true},
        TextsCase{"LongNameAndPlace",
                  settingsWith("the summer party of the year two thousand and twenty seven",
                               longWords, "zu!"),
                  true},
        TextsCase{"NothingWith", settingsWith("kvz iv", "a hall", ""), true},
        TextsCase{"WordsLongerThanALine",
                  settingsWith("kilobytevalleyzoneinvitationparty",
                               std::string(120, 'x') + " " + longWords, "zu!"),
                  false},
        TextsCase{"NoGlyphsForTheName", settingsWith("@@ ~~ {}", "a hall", "zu!"), true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A folder of the organisers' own: some pictures and the module drawn or written elsewhere,
// roles said or left to their defaults, a release.txt and a full name that only repeats the
// short one. The texts claim nothing the folder contradicts, name the party once, carry every
// line of the organisers' own and keep their limits.
struct OwnFolder {
    const char* name;
    std::vector<std::string> files;     // beside settings.txt
    std::vector<std::string> settings;  // lines added to the settings
    std::vector<std::string> credits;   // lines the credits hold
    std::vector<std::string> absent;    // text neither file holds
};

void PrintTo(const OwnFolder& c, std::ostream* out) {
    *out << c.name;
}

class OwnFolderTexts : public testing::TestWithParam<OwnFolder> {};

const std::string ownSettings =
    "party = bitfest 2027\nfull name = BitFest  2027\nmakers = the crew\nwith = the town club\n"
    "dates = 1 - 3 may 2027\nplace = a hall\ntitle = bitfest\ncredit = the crew\n";
const std::string ownLines =
    "compos: demo, music, pixel graphics\n"
    "   entrance   10 euro, free for those who bring a compo entry\n";

TEST_P(OwnFolderTexts, ClaimNothingFalseAndCarryTheirOwnLines) {
    const OwnFolder& c = GetParam();
    TempFolder folder;
    std::string settings = ownSettings;
    for (const std::string& line : c.settings) {
        settings += line + "\n";
    }
    std::ofstream(folder.file("settings.txt")) << settings;
    for (const std::string& file : c.files) {
        std::ofstream(folder.file(file)) << (file == "release.txt" ? ownLines : "x");
    }
    std::string error;
    const auto read = release::readFolder(folder.file("settings.txt"), error);
    ASSERT_TRUE(read) << error;
    const std::string nfo = release::makeNfo(*read);
    const std::string diz = release::makeFileIdDiz(*read);
    expectPlainText(nfo, release::nfoColumns, 1000);
    expectPlainText(diz, release::dizColumns, release::dizLines);

    const auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };
    // The short name and the full one are one name: said once in each text.
    EXPECT_EQ(count(nfo, "bitfest 2027"), 1) << nfo;
    EXPECT_EQ(count(nfo, "BitFest"), 0) << nfo;
    EXPECT_EQ(count(diz, "bitfest 2027"), 1) << diz;
    // Those in "with" organise beside the makers.
    EXPECT_NE(flowed(nfo).find("organised by the crew together with the town club"),
              std::string::npos)
        << nfo;
    EXPECT_NE(flowed(diz).find("organised by the crew together with the town club"),
              std::string::npos)
        << diz;
    const auto nfoLines = linesOf(nfo);
    for (const std::string& credit : c.credits) {
        EXPECT_EQ(std::count(nfoLines.begin(), nfoLines.end(), "    " + credit), 1) << credit;
    }
    for (const std::string& never : c.absent) {
        EXPECT_EQ(flowed(nfo).find(never), std::string::npos) << never;
        EXPECT_EQ(flowed(diz).find(never), std::string::npos) << never;
    }
    const bool hasOwnLines =
        std::find(c.files.begin(), c.files.end(), "release.txt") != c.files.end();
    for (const std::string line :
         {"  compos: demo, music, pixel graphics",
          "     entrance   10 euro, free for those who bring a compo entry"}) {
        EXPECT_EQ(std::count(nfoLines.begin(), nfoLines.end(), line), hasOwnLines ? 1 : 0) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OwnFolderTexts,
    testing::Values(
        OwnFolder{"NothingOfTheirOwn",
                  {},
                  {},
                  {"code: the invitation intro",
                   "pictures: the invitation intro's own tools, from the settings",
                   "music: the invitation intro's own tools, from the folder's song.txt",
                   "text: the crew"},
                  {"code, pictures", "bitfest 2027 - ", "from the crew with"}},
        OwnFolder{"OwnPicturesAndModule",
                  {"title.png", "floor.png", "module.xm", "song.txt", "release.txt"},
                  {"web = https://bitfest.example/", "contact = crew@bitfest.example"},
                  {"code: the invitation intro",
                   "pictures: the crew (title and floor); the invitation intro's own tools",
                   "music: the crew"},
                  // The tools made neither the title nor the floor nor the music.
                  {"the title picture", "the floor,", "the floor and", "the music are made",
                   "the music, ", "song.txt"}},
        OwnFolder{"AllPicturesAndRoles",
                  {"title.png", "closing.png", "background.png", "floor.png", "release.txt"},
                  {"code = a coder", "music = a musician", "font = a pixel artist",
                   "other credit = 3d models: a modeller"},
                  {"code: a coder", "pictures: the crew", "music: a musician",
                   "font: a pixel artist", "3d models: a modeller"},
                  // Every picture is theirs, the code and the music as they say.
                  {"the invitation intro's own tools (", "picture,", "picture and",
                   "code: the invitation intro", "font: the invitation"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The .nfo tells how to start what the release holds and the diz names it; neither claims a
// program the release lacks.
TEST(ReleasePrograms, AreEachToldHowToStartAndNoneIsClaimedThatIsMissing) {
    struct Case {
        bool windows;
        bool page;
        const char* platforms;
        const char* dizHolds;  // the diz's last line
    };
    const Case cases[] = {
        {false, false, "an invitation for linux", "linux x86-64 x11 intro, 640x480, xm music"},
        {true, false, "an invitation for linux and windows",
         "linux/windows intro, 640x480, xm music"},
        {true, true, "an invitation for linux, windows and the web",
         "linux/windows/web intro, 640x480, xm music"},
    };
    std::string error;
    const auto settings = party::readSettings(DEFAULT_SETTINGS, error);
    ASSERT_TRUE(settings) << error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platforms);
        const std::string nfo =
            flowed(release::makeNfo({*settings, {}, false, {}}, c.windows, c.page));
        expectPlainText(release::makeNfo({*settings, {}, false, {}}, c.windows, c.page),
                        release::nfoColumns, 1000);
        EXPECT_NE(nfo.find(std::string(c.platforms) + " "), std::string::npos) << nfo;
        EXPECT_NE(nfo.find("start ./invitation"), std::string::npos);
        EXPECT_EQ(nfo.find("invitation.exe") != std::string::npos, c.windows);
        EXPECT_EQ(nfo.find("GDI and WinMM") != std::string::npos, c.windows);
        EXPECT_EQ(nfo.find("open kvz-iv-invitation.html") != std::string::npos, c.page);
        EXPECT_EQ(nfo.find("audio worklet") != std::string::npos, c.page);
        const std::string diz =
            release::makeFileIdDiz({*settings, {}, false, {}}, c.windows, c.page);
        expectPlainText(diz, release::dizColumns, release::dizLines);
        EXPECT_EQ(linesOf(diz).back(), c.dizHolds);
    }
}

// Lines of one's own that the .nfo cannot hold as they stand are refused with one line.
TEST(OwnLines, ThatDoNotFitAreRefusedWithTheirLine) {
    const std::pair<std::string, std::string> cases[] = {
        {"fine\n" + std::string(release::ownLineColumns + 1, 'x') + "\n",
         ":2: 78 characters; a line holds at most 77"},
        {"a\ttab\n",
         ":1: holds a character outside plain printable ASCII (a tab, a carriage "
         "return or a letter with an accent)"},
        {std::string(61, '\n') + "last\n", ": 62 lines; the .nfo takes at most 60"},
    };
    for (const auto& [text, error] : cases) {
        TempFolder folder;
        std::ofstream(folder.file("settings.txt")) << ownSettings;
        std::ofstream(folder.file("release.txt")) << text;
        std::string said;
        EXPECT_FALSE(release::readFolder(folder.file("settings.txt"), said));
        EXPECT_EQ(said, folder.file("release.txt") + error);
    }
}

// release.txt is read as every party file is: a link to a file of the system puts none of it
// into the .nfo.
TEST(OwnLines, AreReadFromTheFolderOwnFileOnly) {
    TempFolder folder;
    std::ofstream(folder.file("settings.txt")) << ownSettings;
    std::filesystem::create_symlink("/etc/passwd", folder.file("release.txt"));
    std::string said;
    EXPECT_FALSE(release::readFolder(folder.file("settings.txt"), said));
    EXPECT_EQ(said, folder.file("release.txt") +
                        ": is a link; a party folder takes only regular files (copy the file in)");
}

}  // namespace
