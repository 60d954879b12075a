// A small party folder with PNG pictures made here, built into an archive by makedata and
// shown by the real capture program; the refusals of bad pictures and settings; the painter
// lettering the settings' name.
#include <gtest/gtest.h>
#include <spng.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tests/assets/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string errors;
};

Outcome run(const std::string& command, const TempFolder& folder) {
    const int status = std::system((command + " 2>'" + folder.file("errors") + "'").c_str());
    const auto bytes = readBytes(folder.file("errors"));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, {bytes.begin(), bytes.end()}};
}

// Writes a PNG with libspng: RGB, RGBA, or indexed with the given palette.
void writePng(const std::string& path, int width, int height, std::uint8_t colourType,
              const std::vector<std::uint8_t>& pixels, const std::vector<Pixel>& palette = {}) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{static_cast<std::uint32_t>(width),
                     static_cast<std::uint32_t>(height),
                     8,
                     colourType,
                     0,
                     0,
                     0};
    spng_set_ihdr(context, &header);
    if (!palette.empty()) {
        spng_plte plte{};
        plte.n_entries = static_cast<std::uint32_t>(palette.size());
        for (std::size_t i = 0; i < palette.size(); ++i) {
            plte.entries[i] = {static_cast<std::uint8_t>(palette[i] >> 16),
                               static_cast<std::uint8_t>(palette[i] >> 8),
                               static_cast<std::uint8_t>(palette[i]), 255};
        }
        spng_set_plte(context, &plte);
    }
    ASSERT_EQ(spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE),
              0);
    std::size_t size = 0;
    int error = 0;
    auto* bytes = static_cast<std::uint8_t*>(spng_get_png_buffer(context, &size, &error));
    writeBytes(path, std::vector<std::uint8_t>(bytes, bytes + size));
    std::free(bytes);
    spng_ctx_free(context);
}

// A picture given pixel by pixel as 0x00RRGGBB and an alpha.
struct Drawn {
    Pixel colour;
    std::uint8_t alpha = 255;
};
using Painter = std::function<Drawn(int x, int y)>;

void writeTruecolour(const std::string& path, int width, int height, const Painter& paint,
                     bool alpha) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Drawn d = paint(x, y);
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(d.colour >> 16),
                                       static_cast<std::uint8_t>(d.colour >> 8),
                                       static_cast<std::uint8_t>(d.colour)});
            if (alpha) {
                bytes.push_back(d.alpha);
            }
        }
    }
    writePng(path, width, height,
             alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR, bytes);
}

Pixel rgb(int r, int g, int b) {
    return static_cast<Pixel>(r << 16 | g << 8 | b);
}

// A party folder: our settings with any lines replaced, our font, and what the test adds.
class PartyFolder : public testing::Test {
  public:
    void SetUp() override { writeSettings({}); }

    void writeSettings(const std::vector<std::string>& replaced) {
        std::ifstream in(DEFAULT_SETTINGS);
        std::string text;
        for (std::string line; std::getline(in, line);) {
            for (const std::string& with : replaced) {
                if (line.rfind(with.substr(0, with.find('=')), 0) == 0) {
                    line = with;
                }
            }
            text += line + "\n";
        }
        std::ofstream(folder.file("settings.txt")) << text;
        fs::copy_file(DEFAULT_PARTY "/font.txt", folder.file("font.txt"),
                      fs::copy_options::overwrite_existing);
    }
    Outcome makeData() {
        return run(std::string("'") + MAKEDATA + "' '" + folder.path().string() + "' '" +
                       out.path().string() + "'",
                   out);
    }
    bool noArchive() const {
        return !fs::exists(out.file("data.kvz")) && !fs::exists(out.file("data.kvz.part"));
    }

    TempFolder folder;
    TempFolder out;
};

// Where each picture shows: the title fills the frame when its reveal ends
// (frame 255), the closing picture once it has closed (from frame 522 after Escape at 400),
// and in the scene's first frame (316, its text still off the left edge) the background shows
// wherever it is not a hole, and the floor, shaded where a box lies over it, in the holes.
constexpr int revealEnd = 255;
constexpr int firstScene = 316;
constexpr int closed = 600;

bool upperHole(int x, int y) {
    return x >= 20 && x < 300 && y >= 10 && y < 170;
}
bool lowerHole(int x, int y) {
    return x >= 20 && x < 300 && y >= 430 && y < 470;
}
const Pixel checker[] = {rgb(200, 40, 40), rgb(40, 40, 200), rgb(230, 230, 60), rgb(60, 200, 200)};
const std::vector<Pixel> floorColours = {rgb(90, 60, 30), rgb(30, 90, 60), rgb(60, 30, 90),
                                         rgb(120, 120, 120)};

Drawn titleAt(int x, int y) {
    return {rgb(x * 255 / 639, y * 255 / 479, (x + y) & 255)};
}
Drawn closingAt(int x, int y) {
    return {rgb(250, 200, 100), static_cast<std::uint8_t>((x * 3 + y) & 255)};
}
Drawn backgroundAt(int x, int y) {
    if (upperHole(x, y) || lowerHole(x, y)) {
        return {rgb(255, 255, 255), 0};
    }
    if (x == 400 && y == 440) {
        return {rgb(0, 190, 0)};  // the exact key colour is a hole too
    }
    if (x == 400 && y == 100) {
        return {rgb(10, 190, 10)};  // reads as a hole by accident
    }
    return {checker[(x / 8 + y / 8) % 4]};
}
Pixel overBlack(Drawn d) {
    Pixel p = 0;
    for (int shift : {0, 8, 16}) {
        p |= static_cast<Pixel>(((d.colour >> shift & 0xFF) * d.alpha + 127) / 255) << shift;
    }
    return p;
}

std::vector<Pixel> readFrame(const fs::path& folder, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.bgrx", index);
    const auto bytes = readBytes((folder / name).string());
    std::vector<Pixel> frame(bytes.size() / sizeof(Pixel));
    std::memcpy(frame.data(), bytes.data(), frame.size() * sizeof(Pixel));
    return frame;
}

TEST_F(PartyFolder, ItsPicturesShowThroughTheCaptureWhereTheyBelong) {
    writeTruecolour(folder.file("title.png"), 640, 480, titleAt, false);
    writeTruecolour(folder.file("closing.png"), 640, 480, closingAt, true);
    writeTruecolour(folder.file("background.png"), 640, 480, backgroundAt, true);
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            indices.push_back(static_cast<std::uint8_t>((x / 32 + y / 32) % 4));
        }
    }
    writePng(folder.file("floor.png"), 256, 256, SPNG_COLOR_TYPE_INDEXED, indices, floorColours);

    const Outcome made = makeData();
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(made.errors, "makedata: warning: " + folder.file("background.png") +
                               ": 1 pixels had green 190 and would show the floor; they have "
                               "189 now\n");

    const Outcome captured = run(
        std::string("'") + CAPTURE_PROGRAM + "' --data '" + out.file("data.kvz") + "' --module '" +
            INTRO_DIR + "/module.xm' --escape-at 400 --frames " + std::to_string(revealEnd) + "," +
            std::to_string(firstScene) + "," + std::to_string(closed) + " " +
            "--format bgrx --out '" + out.path().string() + "' >/dev/null",
        out);
    ASSERT_EQ(captured.status, 0) << captured.errors;
    const auto title = readFrame(out.path(), revealEnd);
    const auto scene = readFrame(out.path(), firstScene);
    const auto closing = readFrame(out.path(), closed);
    ASSERT_EQ(title.size(), std::size_t{framePixels});
    ASSERT_EQ(scene.size(), std::size_t{framePixels});
    ASSERT_EQ(closing.size(), std::size_t{framePixels});

    std::set<Pixel> floorSeen;
    std::set<Pixel> underHoles(floorColours.begin(), floorColours.end());
    for (const Pixel c : floorColours) {
        underHoles.insert(c - rgb(30, 30, 30));  // a box's shade
    }
    underHoles.insert(0);  // a box's outline
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const int at = y * frameWidth + x;
            ASSERT_EQ(title[at] & 0xFFFFFF, titleAt(x, y).colour) << x << ", " << y;
            ASSERT_EQ(closing[at] & 0xFFFFFF, overBlack(closingAt(x, y))) << x << ", " << y;
            // The square trail moves over rows 210 to 397.
            if (y >= 200 && y < 410) {
                continue;
            }
            const Pixel shown = scene[at] & 0xFFFFFF;
            const Drawn drawn = backgroundAt(x, y);
            if (drawn.alpha == 0 || drawn.colour == rgb(0, 190, 0)) {
                ASSERT_EQ(underHoles.count(shown), 1u) << x << ", " << y;
                floorSeen.insert(shown);
            } else if (drawn.colour == rgb(10, 190, 10)) {
                ASSERT_EQ(shown, rgb(10, 189, 10));
            } else {
                ASSERT_EQ(shown, drawn.colour) << x << ", " << y;
            }
        }
    }
    for (const Pixel c : floorColours) {
        EXPECT_EQ(floorSeen.count(c), 1u) << "floor colour " << std::hex << c << " never shows";
    }
}

// A build from a folder whose pictures are warned about says the warnings once, and so does
// the next build, which has nothing to make. It builds the project again: the normal build has it,
// the sanitized one does not.
#ifndef SANITIZED_BUILD
TEST_F(PartyFolder, ASecondBuildSaysTheFirstBuildsWarningsAgain) {
    for (const char* source : {"invitation.txt", "song.txt"}) {
        fs::copy_file(std::string(DEFAULT_PARTY) + "/" + source, folder.file(source));
    }
    writeTruecolour(folder.file("background.png"), 640, 480, backgroundAt, true);
    writeTruecolour(
        folder.file("floor.png"), 256, 256, [](int x, int) { return Drawn{rgb(x, 100, 100)}; },
        false);
    const std::string build = out.file("build");
    const Outcome configured =
        run(std::string("'") + CMAKE_COMMAND + "' -S '" + SOURCE_DIR + "' -B '" + build + "' -G '" +
                CMAKE_GENERATOR + "' -DCMAKE_CXX_COMPILER='" + CXX_COMPILER +
                "' -DINVITATION_TESTS=OFF -DINVITATION_BENCH=OFF -DINVITATION_PARTY='" +
                folder.path().string() + "' >/dev/null",
            out);
    ASSERT_EQ(configured.status, 0) << configured.errors;
    const std::string warnings =
        "makedata: warning: " + folder.file("background.png") +
        ": 1 pixels had green 190 and would show the floor; they have 189 now\n"
        "makedata: warning: " +
        folder.file("floor.png") +
        ": 7680 pixels had a channel below 30, which the boxes' shade would turn bright; they are "
        "lifted to it\n";
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "first build" : "second build");
        const Outcome built = run(std::string("'") + CMAKE_COMMAND + "' --build '" + build +
                                      "' --target party_warnings -j 4 >'" + out.file("said") + "'",
                                  out);
        ASSERT_EQ(built.status, 0) << built.errors;
        const auto bytes = readBytes(out.file("said"));
        const std::string said = std::string(bytes.begin(), bytes.end()) + built.errors;
        EXPECT_EQ(said.find("Making data.kvz") != std::string::npos, first) << said;
        // Once a build: by makedata in the first, from the kept file in the second.
        const std::size_t at = said.find(warnings);
        EXPECT_NE(at, std::string::npos) << said;
        EXPECT_EQ(said.find(warnings, at + 1), std::string::npos) << said;
    }
}
#endif

// A colour-mapped picture of many colours is given a palette by the quantiser: close to the
// picture, its holes exactly the key, the same bytes on every run.
TEST_F(PartyFolder, PicturesOfManyColoursAreQuantisedCloselyAndAlike) {
    const auto background = [](int x, int y) {
        return upperHole(x, y) ? Drawn{0, 0} : Drawn{rgb(x * 255 / 639, y * 255 / 479, 128)};
    };
    writeTruecolour(folder.file("background.png"), 640, 480, background, true);
    const auto floor = [](int x, int y) { return Drawn{rgb(x, y, (x ^ y) | 64)}; };
    writeTruecolour(folder.file("floor.png"), 256, 256, floor, false);

    const Outcome made = makeData();
    ASSERT_EQ(made.status, 0) << made.errors;
    // Texels darker than the boxes' shade are lifted, and said so.
    EXPECT_NE(made.errors.find("floor.png: 14460 pixels had a channel below 30"), std::string::npos)
        << made.errors;
    const auto first = readBytes(out.file("data.kvz"));
    ASSERT_EQ(makeData().status, 0);
    EXPECT_TRUE(first == readBytes(out.file("data.kvz")));

    ASSERT_TRUE(loadArchive(out.file("data.kvz").c_str()));
    preparePictures();
    const auto error = [](Pixel a, Pixel b) {
        int most = 0;
        for (int shift : {0, 8, 16}) {
            most = std::max(most, std::abs(static_cast<int>(a >> shift & 0xFF) -
                                           static_cast<int>(b >> shift & 0xFF)));
        }
        return most;
    };
    double total = 0;
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const Pixel shown = backgroundImage[y * frameWidth + x];
            const bool key = (shown >> 8 & 0xFF) == archive::keyGreen;
            ASSERT_EQ(key, upperHole(x, y)) << x << ", " << y;
            if (!key) {
                total += error(shown, background(x, y).colour);
            }
        }
    }
    EXPECT_LT(total / (framePixels - 280 * 160), 8.0);
    total = 0;
    for (int y = 0; y < textureSize; ++y) {
        for (int x = 0; x < textureSize; ++x) {
            Pixel expected = floor(x, y).colour;
            expected = rgb(std::max<int>(30, expected >> 16 & 0xFF),
                           std::max<int>(30, expected >> 8 & 0xFF), expected & 0xFF);
            // Stored transposed: the texel drawn at column x of row y is stored at row x.
            total += error(floorTexture[x * textureSize + y], expected);
        }
    }
    EXPECT_LT(total / (textureSize * textureSize), 8.0);
}

// A picture of more colours than its palette holds is reduced and said so, with the count and
// the preview that shows the result; one that fits its palette keeps its colours and says
// nothing. No pixel here is lifted or moved off the key, so the colours counted are those
// drawn.
TEST_F(PartyFolder, PicturesOfMoreColoursThanTheirPaletteSaySoAndWhereTheyShow) {
    struct Case {
        const char* name;
        Painter background;  // none: painted from the settings
        Painter floor;
        std::vector<std::string> reduced;  // which of the two are said reduced
    };
    const Painter gradient = [](int x, int y) {
        return Drawn{rgb(40 + x * 200 / 639, 40 + y % 150, 128)};
    };
    const Painter fewColours = [](int x, int y) {
        return Drawn{rgb(35 + x % 16 * 10, 35 + y % 16 * 10, 99)};
    };
    const Painter floorGradient = [](int x, int y) {
        return Drawn{rgb(40 + x / 2, 40 + y * 200 / 255, 77)};
    };
    const Case cases[] = {
        {"ManyColoursInBoth", gradient, floorGradient, {"background", "floor"}},
        // 256 colours: the floor holds them all, the background one fewer, beside the key.
        {"ExactlyTheFloorsPalette", fewColours, fewColours, {"background"}},
        {"FewColoursInBoth",
         [](int x, int) { return Drawn{rgb(40 + x % 255, 60, 60)}; },
         fewColours,
         {}},
    };
    fs::create_directory(out.file("previews"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<Pixel> backgroundColours, floorColoursDrawn;
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                backgroundColours.insert(c.background(x, y).colour);
            }
        }
        for (int y = 0; y < textureSize; ++y) {
            for (int x = 0; x < textureSize; ++x) {
                floorColoursDrawn.insert(c.floor(x, y).colour);
            }
        }
        writeTruecolour(folder.file("background.png"), 640, 480, c.background, false);
        writeTruecolour(folder.file("floor.png"), textureSize, textureSize, c.floor, false);
        const Outcome made =
            run(std::string("'") + MAKEDATA + "' '" + folder.path().string() + "' '" +
                    out.path().string() + "' '" + out.file("previews") + "'",
                out);
        ASSERT_EQ(made.status, 0) << made.errors;
        std::string expected;
        for (const std::string& picture : c.reduced) {
            const bool floor = picture == "floor";
            expected +=
                "makedata: warning: " + folder.file(floor ? "floor.png" : "background.png") + ": " +
                std::to_string(floor ? floorColoursDrawn.size() : backgroundColours.size()) +
                " colours, more than the " + (floor ? "256 the floor" : "255 the background") +
                " is stored with; they are reduced to " + (floor ? "256" : "255") + " (see " +
                out.file(floor ? "previews/texture.png" : "previews/background.png") + ")\n";
        }
        EXPECT_EQ(made.errors, expected);
        const auto kept = readBytes(out.file("data-warnings.txt"));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), expected);
    }
}

// A folder copied from ours keeps our song's title, which module.xm would carry into another
// party's release: said while the party is another, and not once the song or the party is
// the folder's own, nor when the folder brings a module of its own.
TEST_F(PartyFolder, ASongStillTitledAsOursIsSaidForAnotherParty) {
    const std::string ourSong = DEFAULT_PARTY "/song.txt";
    const auto copied = readBytes(ourSong);
    const std::string song(copied.begin(), copied.end());
    const std::string ownTitle = "title bitfest tune\n";
    const std::string ourTitle = "title KVZ IV invitation\n";
    ASSERT_NE(song.find(ourTitle), std::string::npos);
    struct Case {
        const char* name;
        std::string party;  // a settings line
        std::string song;
        bool ownModule;
        bool warned;
    };
    const Case cases[] = {
        {"CopiedSongAnotherParty", "party = bitfest", song, false, true},
        {"CopiedSongOurParty", "party = kvz iv", song, false, false},
        {"OwnTitleAnotherParty", "party = bitfest",
         std::string(song).replace(song.find(ourTitle), ourTitle.size(), ownTitle), false, false},
        {"OwnModuleBesideTheCopiedSong", "party = bitfest", song, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings({c.party});
        std::ofstream(folder.file("song.txt"), std::ios::binary) << c.song;
        fs::remove(folder.file("module.xm"));
        if (c.ownModule) {
            std::ofstream(folder.file("module.xm")) << "a module of their own";
        }
        const Outcome made =
            run(std::string("'") + MAKEDATA + "' --default-party '" + DEFAULT_PARTY + "' '" +
                    folder.path().string() + "' '" + out.path().string() + "'",
                out);
        ASSERT_EQ(made.status, 0) << made.errors;
        const std::string warning =
            c.warned ? "makedata: warning: " + folder.file("song.txt") +
                           ": the song's title is \"KVZ IV invitation\", the default party's, "
                           "while this party is \"bitfest\"; module.xm and so the release carry "
                           "it: give the song a title of its own\n"
                     : "";
        EXPECT_EQ(made.errors, warning);
        const auto kept = readBytes(out.file("data-warnings.txt"));
        EXPECT_EQ(std::string(kept.begin(), kept.end()), warning);
    }
}

// A floor whose red counts its columns and whose green its rows, in 16 steps of 16 texels, seen
// through a background open over both of the floor's bands: at every angle the turn from the
// texture's columns to its rows on screen is the turn from the screen's x to its y, so the
// floor shows rotated and scaled as drawn, never mirrored.
TEST_F(PartyFolder, TheFloorShowsAsDrawnAtEveryAngle) {
    writeTruecolour(
        folder.file("background.png"), 640, 480,
        [](int, int y) {
            return y < archive::holeFreeTop || y > archive::holeFreeBottom
                       ? Drawn{0, 0}
                       : Drawn{rgb(128, 128, 128)};
        },
        true);
    constexpr int base = 40;
    constexpr int step = 12;
    constexpr int blue = 220;  // a box's shade, outline, squares and text all differ
    writeTruecolour(
        folder.file("floor.png"), 256, 256,
        [](int x, int y) {
            return Drawn{rgb(base + step * (x / 16), base + step * (y / 16), blue)};
        },
        false);
    const Outcome made = makeData();
    ASSERT_EQ(made.status, 0) << made.errors;

    // The floor turns a 256th of a turn a frame: these frames see it at angles 70 apart.
    const std::vector<int> frames = {400, 470, 540, 610, 680};
    std::string list;
    for (const int f : frames) {
        list += (list.empty() ? "" : ",") + std::to_string(f);
    }
    const Outcome captured = run(
        std::string("'") + CAPTURE_PROGRAM + "' --data '" + out.file("data.kvz") + "' --module '" +
            INTRO_DIR + "/module.xm' --until " + std::to_string(frames.back()) + " --frames " +
            list + " --format bgrx --out '" + out.path().string() + "' >/dev/null",
        out);
    ASSERT_EQ(captured.status, 0) << captured.errors;

    for (const int f : frames) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const auto frame = readFrame(out.path(), f);
        ASSERT_EQ(frame.size(), std::size_t{framePixels});
        // The texture's column and row steps at a pixel, or nothing where the floor is covered.
        const auto texel = [&](int x, int y, int& column, int& row) {
            const Pixel p = frame[y * frameWidth + x];
            column = (static_cast<int>(p >> 16 & 0xFF) - base) / step;
            row = (static_cast<int>(p >> 8 & 0xFF) - base) / step;
            return (p & 0xFF) == blue;
        };
        // Neighbours differ by at most one step, taken the short way round the repeat.
        const auto wrapped = [](int d) { return (d + 24) % 16 - 8; };
        // Mean steps of column and row per pixel along x and along y: the mapping's matrix.
        double along[2][2] = {};
        for (int direction = 0; direction < 2; ++direction) {
            long sums[2] = {};
            long pairs = 0;
            for (int y = 0; y < frameHeight - 1; ++y) {
                if (y >= archive::holeFreeTop - 1 && y <= archive::holeFreeBottom) {
                    continue;
                }
                for (int x = 0; x < frameWidth - 1; ++x) {
                    int c0, r0, c1, r1;
                    if (texel(x, y, c0, r0) && texel(x + 1 - direction, y + direction, c1, r1)) {
                        sums[0] += wrapped(c1 - c0);
                        sums[1] += wrapped(r1 - r0);
                        ++pairs;
                    }
                }
            }
            ASSERT_GT(pairs, 50000);
            along[direction][0] = 16.0 * sums[0] / pairs;
            along[direction][1] = 16.0 * sums[1] / pairs;
        }
        // In texels a pixel: positive when the texture keeps the screen's handedness; the
        // floor scales by 0.5 to 1.2 each way, so a real turn is far from 0.
        const double handedness = along[0][0] * along[1][1] - along[0][1] * along[1][0];
        EXPECT_GT(handedness, 0.25) << "x steps " << along[0][0] << ", " << along[0][1]
                                    << "; y steps " << along[1][0] << ", " << along[1][1];
    }
}

struct Refusal {
    const char* name;
    std::function<void(PartyFolder&, const TempFolder&)> make;
    std::string file;   // in the party folder
    std::string error;  // after "makedata: <file>"
};

void PrintTo(const Refusal& c, std::ostream* out) {
    *out << c.name;
}

class PartyRefusals : public PartyFolder, public testing::WithParamInterface<Refusal> {};

TEST_P(PartyRefusals, AreOneLineNamingTheFileAndLeaveNoArchive) {
    const Refusal& c = GetParam();
    c.make(*this, folder);
    const Outcome made = makeData();
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.errors, "makedata: " + folder.file(c.file) + c.error + "\n");
    EXPECT_TRUE(noArchive());
}

void plainBackground(const std::string& path, int hx, int hy) {
    writeTruecolour(
        path, 640, 480,
        [=](int x, int y) {
            return x == hx && y == hy ? Drawn{0, 0} : Drawn{rgb(9, 9, 9)};
        },
        true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartyRefusals,
    testing::Values(
        Refusal{"WrongSize",
                [](PartyFolder&, const TempFolder& f) {
                    writeTruecolour(
                        f.file("title.png"), 320, 240, [](int, int) { return Drawn{0}; }, false);
                },
                "title.png", ": 320 x 240 pixels; the title picture is 640 x 480"},
        Refusal{"HoleUnderTheText",
                [](PartyFolder&, const TempFolder& f) {
                    plainBackground(f.file("background.png"), 5, 200);
                },
                "background.png",
                ": a hole at x 5, y 200; rows 180 to 419 lie under the sliding text and may "
                "hold none"},
        Refusal{"NotAPng",
                [](PartyFolder&, const TempFolder& f) {
                    std::ofstream(f.file("floor.png")) << std::string(100, 'x');
                },
                "floor.png", ": not a PNG picture that can be read (invalid signature)"},
        Refusal{"CutShort",
                [](PartyFolder&, const TempFolder& f) {
                    plainBackground(f.file("closing.png"), -1, -1);
                    fs::resize_file(f.file("closing.png"), 100);
                },
                "closing.png", ": not a PNG picture that can be read (end of stream)"},
        Refusal{
            "AFolder",
            [](PartyFolder&, const TempFolder& f) { fs::create_directory(f.file("title.png")); },
            "title.png", ": is a folder, not a file"},
        Refusal{"NameTooLong",
                [](PartyFolder& p, const TempFolder&) {
                    p.writeSettings({"party = abababababababab"});
                },
                "settings.txt",
                ": \"party\" is 206 pixels wide on the background's name plate at its smallest "
                "size; there is room for 192 (shorten it, or give the folder its own "
                "background.png)"},
        Refusal{"NameInCapitals",
                [](PartyFolder& p, const TempFolder&) { p.writeSettings({"makers = Us"}); },
                "settings.txt",
                ": \"makers\" holds 'U', which the font does not draw; pictures are lettered in "
                "lower case letters, digits and the font's signs"},
        Refusal{"NoParty", [](PartyFolder& p, const TempFolder&) { p.writeSettings({"party ="}); },
                "settings.txt",
                ":3: \"party\" is empty; the pictures, the window and the release are named "
                "from it"},
        Refusal{"NoFont", [](PartyFolder&, const TempFolder& f) { fs::remove(f.file("font.txt")); },
                "font.txt", ": not a readable file"},
        // A link would carry whatever it points at into the archive.
        Refusal{"ALinkedFont",
                [](PartyFolder&, const TempFolder& f) {
                    fs::remove(f.file("font.txt"));
                    fs::create_symlink(DEFAULT_PARTY "/font.txt", f.file("font.txt"));
                },
                "font.txt",
                ": is a link; a party folder takes only regular files (copy the file in)"},
        Refusal{"ALinkedSettings",
                [](PartyFolder&, const TempFolder& f) {
                    fs::rename(f.file("settings.txt"), f.file("elsewhere.txt"));
                    fs::create_symlink(f.file("elsewhere.txt"), f.file("settings.txt"));
                },
                "settings.txt",
                ": is a link; a party folder takes only regular files (copy the file in)"},
        Refusal{"APipeForAPicture",
                [](PartyFolder&, const TempFolder& f) {
                    mkfifo(f.file("background.png").c_str(), 0600);
                },
                "background.png", ": is not a regular file (a device, a pipe or a socket)"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A disk that fills while the archive is written leaves no part file and no archive.
TEST_F(PartyFolder, AFullDiskLeavesNoArchive) {
    const Outcome made = run(std::string("ulimit -f 1000; '") + MAKEDATA + "' '" +
                                 folder.path().string() + "' '" + out.path().string() + "'",
                             out);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(
        made.errors.rfind("makedata: " + out.file("data.kvz.part") + ": cannot be written", 0), 0u)
        << made.errors;
    EXPECT_TRUE(noArchive());
}

// The painter letters the party's name on the background's name plate, at the largest of its
// sizes that fits: the plate's bright face pixels, read at that size, are the font's glyphs
// of the name, set by their inked columns two apart.
struct Lettered {
    const char* name;
    int scale;
};

class PaintedName : public PartyFolder, public testing::WithParamInterface<Lettered> {};

std::vector<std::string> glyphDrawing(char c) {
    std::ifstream font(DEFAULT_PARTY "/font.txt");
    std::vector<std::string> rows;
    for (std::string line; std::getline(font, line);) {
        if (line == std::string("glyph ") + c) {
            for (int row = 0; row < 9 && std::getline(font, line); ++row) {
                rows.push_back(line);
            }
        }
    }
    return rows;
}

// The name as the font draws it, inked columns only, '#' for ink.
std::vector<std::string> expectedLettering(const std::string& name) {
    std::vector<std::string> rows(9);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto glyph = glyphDrawing(name[i]);
        std::size_t first = 12;
        std::size_t last = 0;
        for (const auto& row : glyph) {
            if (row.find('#') != std::string::npos) {
                first = std::min(first, row.find('#'));
                last = std::max(last, row.rfind('#'));
            }
        }
        for (int r = 0; r < 9; ++r) {
            rows[r] += glyph[r].substr(first, last - first + 1);
            rows[r] += i + 1 < name.size() ? ".." : "";
        }
    }
    return rows;
}

TEST_P(PaintedName, AppearsOnTheNamePlateAtTheSizeThatFits) {
    writeSettings({std::string("party = ") + GetParam().name});
    const Outcome made = makeData();
    ASSERT_EQ(made.status, 0) << made.errors;
    ASSERT_TRUE(loadArchive(out.file("data.kvz").c_str()));
    preparePictures();
    // The face of the name is drawn in blues of 216 and more, the plate and its frame in less.
    int left = frameWidth, right = -1, top = frameHeight, bottom = -1;
    const auto face = [](int x, int y) {
        return (backgroundImage[y * frameWidth + x] & 0xFF) >= 216;
    };
    for (int y = 30; y < 96; ++y) {
        for (int x = 432; x < 632; ++x) {
            if (face(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const int scale = GetParam().scale;
    ASSERT_EQ(bottom - top + 1, 9 * scale);
    const auto expected = expectedLettering(GetParam().name);
    ASSERT_EQ(right - left + 1, static_cast<int>(expected[0].size()) * scale);
    // Centred on the plate.
    EXPECT_NEAR((left + right) / 2.0, 532, 2.0);
    for (int row = 0; row < 9; ++row) {
        std::string seen;
        for (std::size_t column = 0; column < expected[0].size(); ++column) {
            seen += face(left + static_cast<int>(column) * scale, top + row * scale) ? '#' : '.';
        }
        EXPECT_EQ(seen, expected[row]) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, PaintedName,
                         testing::Values(Lettered{"ab", 3}, Lettered{"ababab", 2},
                                         Lettered{"ababababab", 1}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
