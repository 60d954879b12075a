// The Windows program as a file: it needs no DLL beyond those of a stock Windows desktop, it
// carries an icon made from the title picture and version information naming the party, which
// partyblock writes as it writes another party's over them, and a second build of the same
// sources in another folder gives the same bytes.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tests/support/png_reader.h"
#include "tests/support/scratch_home.h"
#include "tests/support/xvfb.h"
#include "tests/wine/pe_resources.h"
#include "tests/wine/title_icon.h"

namespace fs = std::filesystem;

namespace {

const std::string program = WINDOWS_INTRO_DIR "/invitation.exe";

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The DLLs the program's import table names, in capitals.
std::set<std::string> importedDlls(const std::string& path) {
    std::set<std::string> names;
    const std::string listing = OBJDUMP " -p '" + path + "'";
    FILE* pipe = popen(listing.c_str(), "r");
    if (pipe == nullptr) {
        return names;
    }
    char line[512];
    const std::string marker = "DLL Name: ";
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string text = line;
        const std::size_t at = text.find(marker);
        if (at != std::string::npos) {
            text = text.substr(at + marker.size());
            text.erase(text.find_last_not_of(" \r\n") + 1);
            names.insert(upper(text));
        }
    }
    pclose(pipe);
    return names;
}

TEST(WindowsProgram, ImportsOnlyTheDllsOfAStockDesktop) {
    const std::set<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL",
                                           "WINMM.DLL",    "MSVCRT.DLL", "SHELL32.DLL"};
    const std::set<std::string> imported = importedDlls(program);
    ASSERT_FALSE(imported.empty()) << "no import table read from " << program;
    for (const std::string& name : imported) {
        EXPECT_TRUE(allowed.count(name) > 0) << program << " needs " << name;
    }
    // Its runtimes are linked in, not loaded.
    EXPECT_EQ(imported.count("LIBSTDC++-6.DLL") + imported.count("LIBWINPTHREAD-1.DLL"), 0u);
}

// The icon's images by size (the directory writes 256 as 0), as the program's icon group
// lists them: each is the icon resource the group names.
std::map<int, std::string> iconImages(const std::map<std::pair<int, int>, std::string>& res) {
    std::map<int, std::string> images;
    const auto group = res.find({iconGroupResource, 1});
    if (group == res.end()) {
        return images;
    }
    const std::string& directory = group->second;
    for (std::uint32_t i = 0; i < le16(directory, 4); ++i) {
        const std::size_t entry = 6 + 14 * i;
        const int size = static_cast<std::uint8_t>(directory[entry]);
        const auto image = res.find({iconResource, static_cast<int>(le16(directory, entry + 12))});
        EXPECT_EQ(le16(directory, entry + 6), 32u) << "bits a pixel of the " << size << " icon";
        if (image != res.end() && image->second.size() == le32(directory, entry + 8)) {
            images[size == 0 ? 256 : size] = image->second;
        }
    }
    return images;
}

TEST(WindowsProgram, CarriesAnIconOfEverySizeAsBitmapOrPng) {
    const std::map<int, std::string> images = iconImages(peResources(readFile(program)));
    struct Case {
        int size;
        bool png;
    };
    const Case cases[] = {{16, false}, {32, false}, {48, false}, {256, true}};
    EXPECT_EQ(images.size(), std::size(cases)) << "icon sizes in " << program;
    for (const Case& c : cases) {
        SCOPED_TRACE("icon of " + std::to_string(c.size));
        const auto image = images.find(c.size);
        ASSERT_NE(image, images.end()) << "no icon image of this size";
        const std::string& bytes = image->second;
        if (c.png) {
            EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
            // The header's width and height, big-endian.
            EXPECT_EQ(bytes.substr(16, 8), std::string("\0\0\1\0\0\0\1\0", 8));
            continue;
        }
        // A bitmap's header: its width, twice its height (colour and mask), 32 bits a pixel.
        EXPECT_EQ(le32(bytes, 0), 40u);
        EXPECT_EQ(le32(bytes, 4), static_cast<std::uint32_t>(c.size));
        EXPECT_EQ(le32(bytes, 8), static_cast<std::uint32_t>(2 * c.size));
        EXPECT_EQ(le16(bytes, 14), 32u);
        const std::size_t maskBytes = static_cast<std::size_t>((c.size + 31) / 32 * 4) * c.size;
        EXPECT_EQ(bytes.size(), 40 + static_cast<std::size_t>(c.size) * c.size * 4 + maskBytes);
    }
}

// The built program filled for another party, as the release and the maker page fill it:
// partyblock given the party's settings, our text and a title picture.
std::string programOfParty(const ScratchHome& scratch, const std::string& settings,
                           const std::string& title) {
    const std::string folder = scratch.path() + "/party";
    fs::create_directories(folder);
    std::ofstream(folder + "/settings.txt") << settings;
    const std::string log = scratch.path() + "/filled.txt";
    const std::string filled = scratch.path() + "/filled.exe";
    const int status =
        waitForExit(startProgram(PARTYBLOCK, scratch.path(), "", log, {},
                                 {"fill", folder + "/settings.txt", PARTY_DIR "/invitation.txt",
                                  program, filled, title}),
                    120.0);
    EXPECT_EQ(status, 0) << readFile(log);
    return status == 0 ? readFile(filled) : std::string();
}

const std::string ourSettings = readFile(PARTY_DIR "/settings.txt");

// Each bitmap the blocks of the title picture's middle square divide evenly: 480 rows make
// blocks of 30, 15 and 10. Ours as built, and another party's written over it.
TEST(WindowsProgram, ItsIconIsTheTitlePictureScaledDown) {
    ScratchHome scratch;
    const struct {
        const char* party;
        std::string title;
        bool built;
    } cases[] = {{"ours", HOST_BUILD "/previews/title.png", true},
                 {"another", HOST_BUILD "/previews/closing.png", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("party: ") + c.party);
        const PngPicture title = readPng(c.title);
        ASSERT_FALSE(title.pixels.empty()) << "the title picture the build made";
        const std::string image =
            c.built ? readFile(program) : programOfParty(scratch, ourSettings, c.title);
        const std::map<int, std::string> images = iconImages(peResources(image));
        for (const int size : {16, 32, 48}) {
            SCOPED_TRACE("icon of " + std::to_string(size));
            ASSERT_EQ(std::min(title.width, title.height) % size, 0);
            const std::vector<Pixel> expected =
                titleIcon(title.pixels, title.width, title.height, size);
            ASSERT_EQ(images.count(size), 1u);
            const std::string& bitmap = images.at(size);
            const std::size_t colourBytes = static_cast<std::size_t>(size) * size * 4;
            const std::size_t maskBytes = static_cast<std::size_t>((size + 31) / 32 * 4) * size;
            ASSERT_EQ(bitmap.size(), 40 + colourBytes + maskBytes);
            int differing = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    // Rows bottom up, blue, green, red and alpha a pixel.
                    const std::size_t at =
                        40 + (static_cast<std::size_t>(size - 1 - y) * size + x) * 4;
                    const Pixel shown = le32(bitmap, at) & 0xFFFFFF;
                    const std::uint32_t alpha = le32(bitmap, at) >> 24;
                    if (shown != expected[static_cast<std::size_t>(y) * size + x] || alpha != 255) {
                        ++differing;
                    }
                }
            }
            EXPECT_EQ(differing, 0) << "of the icon's pixels differ from the title picture's";
            // The mask shows every pixel.
            EXPECT_EQ(bitmap.substr(40 + colourBytes), std::string(maskBytes, '\0'));
            // A picture of one colour would pass the comparison above by luck.
            EXPECT_GT(std::set<Pixel>(expected.begin(), expected.end()).size(), 16u);
        }
    }
}

// A 640 x 480 title picture of noise, written in the scratch folder: its icons are noise too.
std::string noisePicture(const ScratchHome& scratch) {
    std::vector<Pixel> pixels(640 * 480);
    std::uint32_t state = 12345;
    for (Pixel& p : pixels) {
        state = state * 1664525u + 1013904223u;
        p = state >> 8;
    }
    const std::string path = scratch.path() + "/noise.png";
    EXPECT_TRUE(writePng(path.c_str(), pixels.data(), 640, 480));
    return path;
}

const std::string otherParty =
    "party = \"  the \"big\" one?\?!\"\n"
    "full name = The \"big\" one?\?!\n"
    "makers = a\\b and c?\n"
    "with =\n"
    "dates = 1 - 2 may 2030\n"
    "place = a barn\\\n"
    "title = what?\?=\n"
    "credit = a\\b\n";
// Makers and a place of 30,000 characters each, more than the version information's 16-bit
// lengths can count whole.
const std::string longMakers(30000, 'm');
const std::string longParty = "party = p\nfull name = p\nmakers = " + longMakers +
                              "\nwith = w\ndates = d\nplace = " + std::string(30000, 'q') +
                              "\ntitle = t\ncredit = c\n";

TEST(WindowsProgram, VersionInformationNamesThePartyItsMakersAndTheInvitation) {
    struct Case {
        const char* party;
        const std::string* settings;  // the built program's party when null
        std::map<std::string, std::string> strings;
    };
    const std::string cutMakers = std::string(253, 'm') + "...";
    const Case cases[] = {
        {"ours",
         nullptr,
         {{"FileDescription", "kvz iv invitation"},
          {"ProductName", "kvz iv - kilobyte valley zone"},
          {"CompanyName", "kestrel and flint together with zu!"},
          {"LegalCopyright", "kestrel and flint together with zu!"},
          {"Comments", "16 - 18 april 2027, the old brickworks hall, marrowby, eldmark"}}},
        // Quotes, backslashes and question marks of a trigraph reach the strings as they are;
        // no one invites with the makers, and the full name says no more than the short one.
        {"another",
         &otherParty,
         {{"FileDescription", "  the \"big\" one?\?! invitation"},
          {"ProductName", "  the \"big\" one?\?!"},
          {"CompanyName", "a\\b and c?"},
          {"LegalCopyright", "a\\b and c?"},
          {"Comments", "1 - 2 may 2030, a barn\\"}}},
        // Each string is cut to 256 characters, so the whole stays one the system can read;
        // with a title picture of noise, whose largest icon the PNG cannot compress, these are
        // the largest resources a party gives, and the program's room holds them.
        {"long",
         &longParty,
         {{"FileDescription", "p invitation"},
          {"ProductName", "p"},
          {"CompanyName", cutMakers},
          {"LegalCopyright", cutMakers},
          {"Comments", "d, " + std::string(250, 'q') + "..."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("party: ") + c.party);
        ScratchHome scratch;
        const std::string image =
            c.settings == nullptr
                ? readFile(program)
                : programOfParty(scratch, *c.settings,
                                 c.settings == &longParty ? noisePicture(scratch)
                                                          : HOST_BUILD "/previews/title.png");
        const auto resources = peResources(image);
        const auto version = resources.find({versionResource, 1});
        ASSERT_NE(version, resources.end()) << "no version information";
        const VersionInfo info = readVersionInfo(version->second);
        const auto named = [&](const std::string& name) {
            const auto found = info.strings.find(name);
            return found == info.strings.end() ? std::string("(none)") : found->second;
        };
        for (const auto& [name, value] : c.strings) {
            EXPECT_EQ(named(name), value) << name;
        }
        EXPECT_EQ(named("InternalName"), "invitation");
        EXPECT_EQ(named("OriginalFilename"), "invitation.exe");
        EXPECT_EQ(named("FileVersion"), PROJECT_VERSION);
        EXPECT_EQ(info.fileVersion, PROJECT_VERSION_FIXED);
        // The icon and the manifest stay beside it.
        EXPECT_EQ(resources.count({iconGroupResource, 1}), 1u);
        EXPECT_EQ(resources.count({24, 1}), 1u);
        EXPECT_EQ(iconImages(resources).size(), 4u);
    }
}

// Filled for another party and then for ours again, the program is the one built for ours,
// byte for byte: nothing of what the room held before stays, so a program built once and
// filled for a party is the program built for that party.
TEST(WindowsProgram, FilledForAnotherPartyAndBackIsTheProgramBuiltForOurs) {
    ScratchHome scratch;
    const std::string built = readFile(program);
    const std::string theirs = programOfParty(scratch, otherParty, noisePicture(scratch));
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(theirs.size(), built.size()) << "the fill moved what follows the resources";
    EXPECT_NE(theirs, built);
    EXPECT_EQ(peChecksum(theirs).stored, peChecksum(theirs).computed);
    const std::string back = scratch.path() + "/back.exe";
    const std::string log = scratch.path() + "/back.txt";
    std::ofstream(scratch.path() + "/theirs.exe", std::ios::binary) << theirs;
    ASSERT_EQ(waitForExit(startProgram(PARTYBLOCK, scratch.path(), "", log, {},
                                       {"fill", PARTY_DIR "/settings.txt",
                                        PARTY_DIR "/invitation.txt", scratch.path() + "/theirs.exe",
                                        back, HOST_BUILD "/previews/title.png"}),
                          120.0),
              0)
        << readFile(log);
    EXPECT_TRUE(readFile(back) == built) << "filled back for ours, it differs from the build's";
}

// Windows checks a program's header checksum where it loads it as a driver or a system file,
// and tools that sign or scan a program read it: the resources it carries are counted in it.
TEST(WindowsProgram, ItsHeaderChecksumIsItsBytesOwn) {
    const PeChecksum checksum = peChecksum(readFile(program));
    EXPECT_NE(checksum.stored, 0u) << "no checksum in " << program;
    EXPECT_EQ(checksum.stored, checksum.computed);
}

// A second build, configured afresh in a scratch folder, as a release is built elsewhere.
TEST(WindowsProgram, TwoBuildsGiveTheSameBytes) {
    ScratchHome scratch;
    const std::string second = scratch.path() + "/build";
    const int configured = waitForExit(
        startProgram(CMAKE_COMMAND, scratch.path(), "", scratch.path() + "/configure.txt", {},
                     {"-S", SOURCE_DIR, "-B", second, "-DCMAKE_TOOLCHAIN_FILE=" TOOLCHAIN_FILE,
                      "-DCMAKE_BUILD_TYPE=" BUILD_TYPE, "-DINVITATION_HOST_BUILD=" HOST_BUILD,
                      "-DINVITATION_PARTY=" PARTY_DIR, "-DINVITATION_XMP_SOURCE=" XMP_SOURCE,
                      "-DINVITATION_TESTS=OFF", "-DINVITATION_BENCH=OFF"}),
        300.0);
    ASSERT_EQ(configured, 0) << readFile(scratch.path() + "/configure.txt");
    const int built =
        waitForExit(startProgram(CMAKE_COMMAND, scratch.path(), "", scratch.path() + "/build.txt",
                                 {}, {"--build", second, "--target", "invitation", "-j", "4"}),
                    900.0);
    ASSERT_EQ(built, 0) << readFile(scratch.path() + "/build.txt");
    const std::string ours = readFile(program);
    ASSERT_FALSE(ours.empty());
    EXPECT_TRUE(ours == readFile(second + "/intro/invitation.exe"))
        << "the second build's invitation.exe differs";
}

}  // namespace
