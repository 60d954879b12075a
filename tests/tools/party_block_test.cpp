// The party's block: its bytes as made from a party, the built programs holding exactly those
// bytes, the filler on small fixtures and on the real programs, the Windows program's
// checksum, computed here as the PE format describes it, valid before and after filling, and
// the refusals of the writer of its resources.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tests/support/scratch_home.h"
#include "tools/party/settings.h"
#include "tools/partyblock/party_block.h"
#include "tools/windows/resources.h"

namespace {

using partyblock::blockBytes;

const std::string marker(partyblock::startMarker, partyblock::markerBytes);

std::string textOf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// One page of text that has the form.
std::string onePage(const std::string& first) {
    std::vector<std::string> lines(archive::pageLines, "");
    lines[0] = first;
    lines[archive::exitHintLine] = std::string(archive::exitHint);
    return textOf(lines);
}

std::string block(const std::string& title, std::uint32_t ink, std::uint32_t highlight,
                  const std::string& text) {
    std::string error;
    const auto made = partyblock::makeBlock(title, ink, highlight, text, error);
    EXPECT_TRUE(made) << error;
    return made.value_or("");
}

std::size_t longestZeroRun(const std::string& bytes) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const char c : bytes) {
        run = c == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST(PartyBlock, HoldsTheTitleInksAndLinesAtTheirPlaces) {
    const std::string bytes = block("a title", 0x123456, 0xABCDEF, onePage("[hello] there"));
    ASSERT_EQ(bytes.size(), blockBytes);
    partyblock::PartyBlock read;
    std::memcpy(&read, bytes.data(), sizeof read);
    EXPECT_EQ(std::string(read.start, 16), "invitation:party");
    EXPECT_EQ(std::string(read.end, 16), "party:invitation");
    EXPECT_EQ(read.version, partyblock::layoutVersion);
    EXPECT_EQ(read.blockBytes, blockBytes);
    EXPECT_EQ(read.ink, 0x123456u);
    EXPECT_EQ(read.highlight, 0xABCDEFu);
    EXPECT_EQ(read.lineCount, archive::pageLines);
    EXPECT_EQ(read.titleBytes, 7);
    EXPECT_STREQ(read.title, "a title");
    EXPECT_EQ(std::string(read.text[0], 16), "[hello] there$$$");
    EXPECT_EQ(std::string(read.text[1], 3), "$$$");
    EXPECT_EQ(std::string_view(read.text[13], 21), "press escape to exit$");
    // The lines past the text are empty, and so are the unused bytes after the title's zero.
    EXPECT_EQ(read.text[archive::pageLines][0], '$');
    EXPECT_EQ(read.title[8], partyblock::unused);
}

// The web build's optimiser drops runs of nine zero bytes: no block may have one, even with
// both inks black and no title; the layout keeps every run to six.
TEST(PartyBlock, HasNoRunOfNineZeroBytes) {
    const struct {
        const char* title;
        std::uint32_t ink;
        std::uint32_t highlight;
    } cases[] = {{"", 0, 0}, {"t", 0, 0}, {"", 0xFFFFFF, 0}, {"a title", 0x000001, 0x010000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_LE(longestZeroRun(block(c.title, c.ink, c.highlight, onePage(""))), 6u);
    }
}

TEST(PartyBlock, RefusesWhatTheProgramCannotHold) {
    const struct {
        std::string title;
        std::string text;
        const char* said;
    } cases[] = {
        {std::string(partyblock::longestTitle + 1, 't'), onePage(""),
         "the window title is 128 characters long; a program holds at most 127"},
        {"t", std::string(partyblock::textLines + 1, '\n'), "a program holds at most 420"},
        {"t", onePage(std::string(37, 'a')), "line 1 is too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::string error;
        EXPECT_FALSE(partyblock::makeBlock(c.title, 0, 0, c.text, error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
    std::string error;
    EXPECT_TRUE(
        partyblock::makeBlock(std::string(partyblock::longestTitle, 't'), 0, 0, onePage(""), error))
        << error;
}

TEST(PartyBlock, FillerWritesOverTheOneBlockAndRefusesAnyOther) {
    const std::string ours = block("ours", 1, 2, onePage("ours"));
    const std::string theirs = block("theirs", 3, 4, onePage("theirs"));
    const std::string before = std::string(1000, 'x');
    const std::string after = std::string(77, 'y');
    std::string program = before + ours + after;
    std::string error;
    ASSERT_TRUE(partyblock::fillBlock(program, theirs, error)) << error;
    EXPECT_TRUE(program == before + theirs + after);

    std::string otherVersion = ours;
    otherVersion[16] = 2;
    std::string notWhole = ours;
    notWhole.resize(blockBytes - 1);
    const struct {
        const char* name;
        std::string program;
        const char* said;
    } cases[] = {
        {"none", before + after, "holds no party block"},
        {"two", ours + before + ours, "more than one party block"},
        {"another version", before + otherVersion + after, "of another layout, or not whole"},
        {"cut short", before + notWhole, "of another layout, or not whole"},
        {"split", before + ours.substr(0, 500) + ours.substr(509) + after + "123456789",
         "of another layout, or not whole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = c.program;
        EXPECT_FALSE(partyblock::fillBlock(changed, theirs, error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_TRUE(changed == c.program) << "a refused program was changed";
    }
    std::string kept = before + ours + after;
    EXPECT_FALSE(partyblock::fillBlock(kept, theirs.substr(1), error));
    EXPECT_NE(error.find("not a party block"), std::string::npos) << error;
}

party::Settings partySettings() {
    std::string error;
    return party::readSettings(BUILT_PARTY_SETTINGS, error).value_or(party::Settings{});
}

const std::string ourBlock = [] {
    const party::Settings settings = partySettings();
    const party::TextInks inks = party::textInks(settings);
    std::string error;
    return partyblock::makeBlock(settings["title"], inks.ink, inks.highlight,
                                 readFile(BUILT_PARTY_TEXT), error)
        .value_or("");
}();

struct BuiltProgram {
    const char* name;
    std::string path;
};

void PrintTo(const BuiltProgram& program, std::ostream* out) {
    *out << program.name;
}

const BuiltProgram builtPrograms[] = {
    {"Linux", INTRO_DIR "/invitation"},
    {"Capture", CAPTURE_PROGRAM},
#ifdef WINDOWS_PROGRAM
    {"Windows", WINDOWS_PROGRAM},
#endif
#ifdef WEB_OUTPUT
    // The page's program, made into the web folder named from the party.
    {"Web",
     WEB_OUTPUT "/" + party::fileStem(partySettings()["party"]) + "-invitation-web/intro.wasm"},
#endif
};

class BuiltProgramTest : public testing::TestWithParam<BuiltProgram> {};

// Each program built from the party's folder holds the very block the filler writes for it,
// once, so a prebuilt program filled with a party and one built for it hold the same bytes.
TEST_P(BuiltProgramTest, HoldsThePartysBlockAsTheFillerMakesIt) {
    const std::string program = readFile(GetParam().path);
    ASSERT_FALSE(program.empty()) << GetParam().path;
    ASSERT_EQ(ourBlock.size(), blockBytes);
    const std::size_t at = program.find(marker);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(program.find(marker, at + 1), std::string::npos);
    EXPECT_TRUE(program.substr(at, blockBytes) == ourBlock);

    // Filled with another party and back with ours, it is the program it was.
    std::string filled = program;
    std::string error;
    ASSERT_TRUE(partyblock::fillBlock(filled, block("another", 5, 6, onePage("another")), error))
        << error;
    EXPECT_FALSE(filled == program);
    ASSERT_TRUE(partyblock::fillBlock(filled, ourBlock, error)) << error;
    EXPECT_TRUE(filled == program);
}

INSTANTIATE_TEST_SUITE_P(Programs, BuiltProgramTest, testing::ValuesIn(builtPrograms),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

#ifdef WINDOWS_PROGRAM
// The PE checksum as the format's description gives it: the file read as little-endian 16-bit
// words, the checksum field as zeros and an odd last byte padded with one, added up in 32 bits
// with every carry out of the low 16 bits added back; then the file's length added.
std::uint32_t peChecksumOf(std::string file, std::size_t& field) {
    const auto length = static_cast<std::uint32_t>(file.size());
    std::uint32_t header = 0;
    std::memcpy(&header, file.data() + 0x3C, 4);
    field = header + 4 + 20 + 64;
    std::memset(file.data() + field, 0, 4);
    if (file.size() % 2 != 0) {
        file += '\0';
    }
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < file.size(); i += 2) {
        std::uint16_t word = 0;
        std::memcpy(&word, file.data() + i, 2);
        sum += word;
        if (sum > 0xFFFF) {
            sum = (sum & 0xFFFF) + 1;
        }
    }
    return sum + length;
}

std::uint32_t storedChecksum(const std::string& file, std::size_t field) {
    std::uint32_t stored = 0;
    std::memcpy(&stored, file.data() + field, 4);
    return stored;
}

// The built program's checksum is right, and stays right through filling: the filler sets it
// again for the new bytes.
TEST(PartyBlock, TheWindowsProgramsChecksumIsRightBeforeAndAfterFilling) {
    const std::string program = readFile(WINDOWS_PROGRAM);
    ASSERT_GT(program.size(), 0x40u);
    std::size_t field = 0;
    const std::uint32_t built = peChecksumOf(program, field);
    EXPECT_NE(built, 0u);
    EXPECT_EQ(storedChecksum(program, field), built);

    for (const std::string title : {"another", "yet another title"}) {
        SCOPED_TRACE(title);
        std::string filled = program;
        std::string error;
        ASSERT_TRUE(partyblock::fillBlock(filled, block(title, 7, 8, onePage(title)), error))
            << error;
        const std::uint32_t sum = peChecksumOf(filled, field);
        EXPECT_NE(sum, built);
        EXPECT_EQ(storedChecksum(filled, field), sum);
    }
}

// What the resources' writer refuses, each in one line with the program left as it was: a
// program that is no Windows program, resources larger than its room, and a title picture
// that is no PNG or smaller than the largest icon.
TEST(PartyBlock, TheWindowsProgramsResourcesAreRefusedWhereTheyCannotBe) {
    const std::string exe = readFile(WINDOWS_PROGRAM);
    const std::string elf = readFile(INTRO_DIR "/invitation");
    std::string error;
    const auto settings = party::readSettings(BUILT_PARTY_SETTINGS, error);
    ASSERT_TRUE(settings) << error;
    const auto ours =
        winres::partyResources(*settings, readFile(TITLE_PICTURE), "title.png", error);
    ASSERT_TRUE(ours) << error;
    const std::vector<winres::Resource> tooLarge = {
        {10, 1, std::string(2 * winres::roomBytes(), 'x')}};
    const struct {
        const char* name;
        const std::string& program;
        const std::vector<winres::Resource>& resources;
        const char* said;
    } writes[] = {
        {"a Linux program", elf, *ours, "the Windows program has no section for its resources"},
        {"more than the room holds", exe, tooLarge, "; the Windows program has room for "},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        std::string program = w.program;
        error.clear();
        EXPECT_FALSE(winres::writeResources(program, w.resources, error));
        EXPECT_NE(error.find(w.said), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_TRUE(program == w.program);
    }
    // A picture of 255 x 255 pixels, one short of the largest icon, as the previews' writer
    // writes it.
    ScratchHome scratch;
    const std::string small = scratch.path() + "/small.png";
    const std::vector<Pixel> pixels(255 * 255, 0x204080);
    ASSERT_TRUE(writePng(small.c_str(), pixels.data(), 255, 255));
    const struct {
        const char* name;
        std::string png;
        const char* said;
    } pictures[] = {
        {"no PNG", "plain words", "title.png: not a PNG picture this tool reads ("},
        {"too small", readFile(small), "title.png: smaller than 256 x 256, the largest icon"},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        error.clear();
        EXPECT_FALSE(winres::partyResources(*settings, p.png, "title.png", error));
        EXPECT_EQ(error.rfind(p.said, 0), 0u) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}
#endif

}  // namespace
