// Whole timelines run headless (reveal, curtain, pages, closing) on our archive and on random
// archives with holes everywhere: every presented frame equals the frame drawn when the whole
// background is laid every frame, every reveal frame follows its rule, a frame differs from
// the one presented before it only where its damage record says, and a presentation that
// draws nothing reports nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/timeline.h"
#include "assets/archive_format.h"
#include "assets/assets.h"
#include "display/display.h"
#include "display/headless_script.h"
#include "scene/scene.h"

namespace {

using Frame = std::vector<Pixel>;

// Enough to tell two rows apart that ought to be equal.
std::uint64_t rowHash(const Pixel* row) {
    std::uint64_t hash = 0x9E3779B97F4A7C15u;
    for (int x = 0; x < frameWidth; x += 2) {
        const std::uint64_t pair = std::uint64_t{row[x]} << 32 | row[x + 1];
        hash = (hash ^ pair) * 0x100000001B3u;
        hash ^= hash >> 29;
    }
    return hash;
}

// The reveal's rule: every colour byte of the title picture limited to the threshold.
Pixel revealed(int x, int y, std::int32_t threshold) {
    const std::uint8_t* p = pictureRow(titlePicture, y) + 3 * x;
    Pixel pixel = 0;
    for (int channel = 0; channel < 3; ++channel) {
        pixel |= Pixel(std::min<std::int32_t>(p[channel], threshold)) << (8 * channel);
    }
    return pixel;
}

// Where frame and before differ outside what damage names, as "(x, y)"; "" when nowhere.
std::string changeOutside(const Pixel* frame, const Frame& before, const FrameDamage& damage) {
    for (int y = 0; y < frameHeight; ++y) {
        const ColumnSpan span = damage.rows[y];
        const int left = span.empty() ? frameWidth : span.left;
        const int right = span.empty() ? frameWidth : span.right;
        for (int x = 0; x < frameWidth; ++x) {
            if ((x < left || x >= right) &&
                frame[y * frameWidth + x] != before[y * frameWidth + x]) {
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    return "";
}

enum class Background { tracked, laidWhole };

struct Pass {
    long lastIndex = -1;
    std::vector<std::uint64_t> rowHashes;  // row after row of every presented frame
};

// One whole timeline from start-up until its closing sequence ends, on the archive at
// archivePath, with Escape seen at the presentations in escapes. With laidWhole, every
// presentation reports the whole frame drawn over, so each frame lays all of the background.
Pass runPass(const std::string& archivePath, const std::set<long>& escapes, Background background) {
    Pass pass;
    Frame before(framePixels, 0);
    long failures = 0;
    const long firstEscape = *escapes.begin();
    const long lastEscape = *escapes.rbegin();
    HeadlessScript script;
    script.escapeAt = [escapes](long index) { return escapes.count(index) > 0; };
    script.onFrame = [&](long index, const Pixel* frame) {
        pass.lastIndex = index;
        for (int y = 0; y < frameHeight; ++y) {
            pass.rowHashes.push_back(rowHash(frame + y * frameWidth));
        }
        if (background == Background::laidWhole) {
            reportDamage(Layer::over, 0, frameHeight, 0, frameWidth);
        } else if (failures < 5) {
            if (index < std::min(256L, firstEscape + 1)) {
                for (int i = 0; i < framePixels; ++i) {
                    if (frame[i] != revealed(i % frameWidth, i / frameWidth, revealThreshold)) {
                        ADD_FAILURE() << "reveal frame " << index << " at (" << i % frameWidth
                                      << ", " << i / frameWidth << ")";
                        ++failures;
                        break;
                    }
                }
            }
            // The first presentation counts as changing everything.
            const std::string outside = index == 0 ? "" : changeOutside(frame, before, frameDamage);
            if (!outside.empty()) {
                ADD_FAILURE() << "frame " << index << " changed at " << outside
                              << " outside its damage";
                ++failures;
            }
            // Reveal frames from 128 on show the picture unchanged, and the closing sequence's
            // last 100 presentations repeat its last frame.
            const bool drawsNothing = (index >= 128 && index < std::min(256L, firstEscape + 1)) ||
                                      index > lastEscape + 200;
            if (drawsNothing && !frameDamage.empty()) {
                ADD_FAILURE() << "frame " << index << " drew nothing but reported damage";
                ++failures;
            }
            std::copy(frame, frame + framePixels, before.begin());
        }
        return index < 20000;  // a timeline that never ends fails rather than hangs
    };
    setHeadlessScript(script);
    EXPECT_EQ(startUp({.archivePath = archivePath.c_str(), .modulePath = nullptr}),
              StartUpResult::ready);
    EXPECT_EQ(runTimeline(), TimelineEnd::closed);
    closeWindow();
    return pass;
}

void expectSameFrames(const std::string& archivePath, const std::set<long>& escapes) {
    const Pass tracked = runPass(archivePath, escapes, Background::tracked);
    const Pass whole = runPass(archivePath, escapes, Background::laidWhole);
    ASSERT_EQ(tracked.lastIndex, *escapes.rbegin() + 300);
    ASSERT_EQ(tracked.lastIndex, whole.lastIndex);
    ASSERT_EQ(tracked.rowHashes.size(), whole.rowHashes.size());
    for (std::size_t i = 0; i < tracked.rowHashes.size(); ++i) {
        ASSERT_EQ(tracked.rowHashes[i], whole.rowHashes[i])
            << "frame " << i / frameHeight << " row " << i % frameHeight
            << " differs from the frame laid whole";
    }
}

TEST(TunedTimeline, OurArchiveOverAWholePassWithARestartedClosing) {
    // All fifteen pages, then a second Escape 50 frames into the closing sequence.
    expectSameFrames(INTRO_DIR "/data.kvz", {7815, 7865});
}

// Runs of holes and of picture pixels of random lengths, from the first row to the last.
struct HoleRuns {
    bool inHole = false;
    int left = 0;
};

// A colour-mapped 640 x 480 background whose key pixels lie where hole says: palette entries
// 0 to 63 have the key green, the rest never.
struct RandomArchive {
    const char* name;
    bool (*hole)(int x, int y, std::mt19937& random, HoleRuns& runs);
};

bool holesInRuns(int, int, std::mt19937& random, HoleRuns& runs) {
    if (runs.left-- <= 0) {
        runs.inHole = !runs.inHole;
        runs.left = static_cast<int>(random() % 40);
    }
    return runs.inHole;
}
bool holesAlternating(int x, int y, std::mt19937&, HoleRuns&) {
    return (x + y) % 2 == 0;
}
bool holesEverywhere(int, int, std::mt19937&, HoleRuns&) {
    return true;
}
bool noHoles(int, int, std::mt19937&, HoleRuns&) {
    return false;
}

std::string writeRandomArchive(const RandomArchive& kind, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(archive::totalBytes);
    const auto byte = [&random] { return static_cast<std::uint8_t>(random()); };
    // Glyphs with ink at about half their pixels.
    for (std::size_t i = 0; i < archive::fontBytes; ++i) {
        bytes[archive::fontOffset + i] = random() % 2 ? byte() | 1 : 0;
    }
    std::uint8_t* background = bytes.data() + archive::backgroundOffset;
    for (int entry = 0; entry < 256; ++entry) {
        std::uint8_t* bgr = background + archive::colourMapOffset + 3 * entry;
        bgr[0] = byte();
        bgr[1] = entry < 64 ? keyGreen : static_cast<std::uint8_t>(keyGreen + 1 + random() % 255);
        bgr[2] = byte();
    }
    HoleRuns runs;
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const bool hole = kind.hole(x, y, random, runs);
            background[archive::indexedPixelOffset + (frameHeight - 1 - y) * frameWidth + x] =
                static_cast<std::uint8_t>(hole ? random() % 64 : 64 + random() % 192);
        }
    }
    // The title's rows each reach their own brightest byte, so they stop changing at
    // different frames of the reveal.
    std::uint8_t* title = bytes.data() + archive::titleOffset + archive::picture24PixelOffset;
    for (int row = 0; row < frameHeight; ++row) {
        const unsigned peak = random() % 256;
        for (int i = 0; i < frameWidth * 3; ++i) {
            title[row * frameWidth * 3 + i] = static_cast<std::uint8_t>(random() % (peak + 1));
        }
    }
    std::uint8_t* closing = bytes.data() + archive::closingOffset + archive::picture24PixelOffset;
    std::generate_n(closing, frameWidth * frameHeight * 3, byte);
    std::generate_n(bytes.data() + archive::textureOffset + archive::colourMapOffset,
                    archive::textureBytes - archive::colourMapOffset, byte);

    // The process's own name: every test run on the machine shares the temporary folder.
    const std::string path = testing::TempDir() + "random_archive_" + kind.name + "_" +
                             std::to_string(getpid()) + ".kvz";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

class RandomArchives : public testing::TestWithParam<RandomArchive> {};

TEST_P(RandomArchives, EveryFrameEqualsTheFrameLaidWhole) {
    const std::string path = writeRandomArchive(GetParam(), 17);
    // A page turn, the closing sequence and its restart.
    expectSameFrames(path, {1000, 1050});
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Holes, RandomArchives,
                         testing::Values(RandomArchive{"InRuns", holesInRuns},
                                         RandomArchive{"Alternating", holesAlternating},
                                         RandomArchive{"Everywhere", holesEverywhere},
                                         RandomArchive{"None", noHoles}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
