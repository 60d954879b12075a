// The release's .nfo and file_id.diz: plain 7-bit text within their columns and lines, holding
// what the settings say, for the default party and for settings that strain the layout.
#include "tools/makerelease/texts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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
    const std::string nfo = release::makeNfo(settings);
    const std::string diz = release::makeFileIdDiz(settings);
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

}  // namespace
