// The floor and the background compose, as drawn, against plain per-pixel forms of the same
// rules, over the whole range of angles, zooms and origins the timeline can reach and beyond.
// The floor runs on each vector path the processor has.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/scene/scene_fixtures.h"
#include "tests/support/vector_path_test.h"

namespace {

constexpr Pixel greenBits = 0x0000FF00;
constexpr Pixel keyBits = Pixel{keyGreen} << 8;

bool isKey(Pixel p) {
    return (p & greenBits) == keyBits;
}

std::int32_t plainStep(std::int32_t zoom, std::int32_t entry) {
    const auto product = static_cast<std::int64_t>(zoom) * entry;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(product)) >> 8;
}

// Each pixel from its own closed form: column x of drawn row r samples
// origin + (x - 127) steps along the row and (r - 128) steps down.
void plainFloor(Frame& frame, std::uint32_t originU, std::uint32_t originV, std::int32_t zoom,
                int angle) {
    const int a = angle & 255;
    const auto ux = static_cast<std::uint32_t>(plainStep(zoom, cos256[a]));
    const auto vx = static_cast<std::uint32_t>(plainStep(zoom, sin128[a]));
    const auto uy = static_cast<std::uint32_t>(plainStep(zoom, cosShift256[a]));
    const auto vy = static_cast<std::uint32_t>(plainStep(zoom, sinShift256[a]));
    for (int r = 0; r < 240; ++r) {
        const int y = r < 180 ? r : r + 240;
        for (int x = 0; x < frameWidth; ++x) {
            const auto dx = static_cast<std::uint32_t>(x - 127);
            const auto dy = static_cast<std::uint32_t>(r - 128);
            const std::uint32_t u = originU + dx * ux + dy * uy;
            const std::uint32_t v = originV + dx * vx + dy * vy;
            if (isKey(backgroundImage[y * frameWidth + x])) {
                frame[y * frameWidth + x] = floorTexture[((u >> 8) & 255) * 256 + ((v >> 8) & 255)];
            }
        }
    }
}

void plainCompose(Frame& frame) {
    for (int i = 0; i < framePixels; ++i) {
        if (!isKey(backgroundImage[i])) {
            frame[i] = backgroundImage[i];
        }
    }
}

Pixel keyPixel(Pixel noise) {
    return (noise & ~greenBits) | keyBits;
}

Pixel pictureOnly(Pixel noise) {
    return noise ^ ((noise & greenBits) == keyBits ? 0x100 : 0);
}

// Texels and the old frame all different, so a pixel taken from the wrong place shows.
void randomTextureAndFrame(std::mt19937& random) {
    for (Pixel& texel : floorTexture) {
        texel = random();
    }
    for (Pixel& p : frameBuffer) {
        p = random();
    }
}

// Key and non-key pixels mixed in runs of every length, key pixels with any red and blue,
// non-key ones with their top byte set.
void randomRuns(std::mt19937& random) {
    bool key = false;
    int runLeft = 0;
    for (Pixel& p : backgroundImage) {
        if (runLeft-- == 0) {
            key = !key;
            runLeft = static_cast<int>(random() % 40);
        }
        p = key ? keyPixel(random()) : pictureOnly(random());
    }
}

// The most runs a row can hold: every other pixel a key, starting with either kind by row.
void alternatingKeys(std::mt19937& random) {
    for (int i = 0; i < framePixels; ++i) {
        const bool key = (i + i / frameWidth) % 2 == 0;
        backgroundImage[i] = key ? keyPixel(random()) : pictureOnly(random());
    }
}

void noKeys(std::mt19937& random) {
    for (Pixel& p : backgroundImage) {
        p = pictureOnly(random());
    }
}

void allKeys(std::mt19937& random) {
    for (Pixel& p : backgroundImage) {
        p = keyPixel(random());
    }
}

struct Background {
    const char* name;
    void (*make)(std::mt19937&);
};

const Background backgrounds[] = {
    {"random runs", randomRuns},
    {"alternating keys", alternatingKeys},
    {"no keys", noKeys},
    {"all keys", allKeys},
};

void setUpPictures(const Background& background, std::mt19937& random) {
    background.make(random);
    randomTextureAndFrame(random);
    indexPictures();
}

using TunedFloorPath = OnEveryVectorPath<VectorPath>;

TEST_P(TunedFloorPath, EveryAngleAndZoomMatchesThePerPixelForm) {
    TAKE_VECTOR_PATH_OR_SKIP(GetParam());
    buildTables();
    std::mt19937 random(7);
    // The timeline's zooms 274 and 275, the edge values, negative and overflowing ones.
    const std::int32_t zooms[] = {275, 274, 0, 1, 256, -275, 40000, -2147483647 - 1};
    int drawn = 0;
    for (const Background& background : backgrounds) {
        setUpPictures(background, random);
        for (const std::int32_t zoom : zooms) {
            for (int angle = 0; angle < 256; ++angle) {
                const std::uint32_t originU = random();
                const std::uint32_t originV = drawn % 5 == 0 ? 0xFFFFFF80u : random();
                Frame expected = snapshot();
                plainFloor(expected, originU, originV, zoom, angle);
                const std::uint8_t phase = sceneState.trailPhase;
                drawFloor(originU, originV, zoom, angle);
                ASSERT_EQ(firstDifference(snapshot(), expected), "")
                    << background.name << ", zoom " << zoom << " angle " << angle;
                ASSERT_EQ(sceneState.trailPhase, static_cast<std::uint8_t>(phase + 1));
                ++drawn;
            }
        }
    }
    EXPECT_EQ(drawn, 4 * 8 * 256);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, TunedFloorPath, testing::ValuesIn(everyVectorPath),
                         [](const testing::TestParamInfo<VectorPath>& row) {
                             return std::string(vectorPathName(row.param));
                         });

// Textures of as many colours as a byte can index, and one more; some colours differ only in
// the fourth byte, which the floor copies too.
struct Colours {
    const char* name;
    int count;
    bool indexed;
};

const Colours colourCounts[] = {
    {"one colour", 1, true},
    {"256 colours", 256, true},
    {"257 colours", 257, false},
};

void textureOfColours(int count, std::mt19937& random) {
    std::vector<Pixel> colours(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        colours[i] = i % 2 == 0 ? random() : colours[i - 1] ^ 0x80000000u;
    }
    for (Pixel& texel : floorTexture) {
        texel = colours[random() % colours.size()];
    }
    // Every colour shows at least once.
    for (int i = 0; i < count; ++i) {
        floorTexture[(i * 2654435761u) % floorTexture.size()] = colours[i];
    }
}

using FloorColoursPath = OnEveryVectorPath<std::tuple<VectorPath, Colours>>;

// Read a byte a texel or as pixels, the floor is the per-pixel form's of the texture's pixels,
// in both of its layouts (the angles turn a row's main step from u to v and back).
TEST_P(FloorColoursPath, MatchesThePerPixelFormOfThePixels) {
    const auto [path, colours] = GetParam();
    TAKE_VECTOR_PATH_OR_SKIP(path);
    buildTables();
    std::mt19937 random(23);
    randomRuns(random);
    for (Pixel& p : frameBuffer) {
        p = random();
    }
    textureOfColours(colours.count, random);
    indexPictures();
    ASSERT_EQ(floorTextureIndexed, colours.indexed);
    for (const std::int32_t zoom : {275, -40000}) {
        for (int angle = 0; angle < 256; angle += 9) {
            const std::uint32_t originU = random();
            const std::uint32_t originV = random();
            Frame expected = snapshot();
            plainFloor(expected, originU, originV, zoom, angle);
            drawFloor(originU, originV, zoom, angle);
            ASSERT_EQ(firstDifference(snapshot(), expected), "")
                << colours.name << ", zoom " << zoom << " angle " << angle;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, FloorColoursPath,
                         testing::Combine(testing::ValuesIn(everyVectorPath),
                                          testing::ValuesIn(colourCounts)),
                         [](const testing::TestParamInfo<std::tuple<VectorPath, Colours>>& row) {
                             std::string name =
                                 std::string(vectorPathName(std::get<0>(row.param))) + "_" +
                                 std::to_string(std::get<1>(row.param).count);
                             return name;
                         });

TEST(TunedFloor, ComposeMatchesThePerPixelFormOnManyPictures) {
    std::mt19937 random(11);
    // Each picture replaces the last, so runs left from an earlier one would show.
    for (int picture = 0; picture < 40; ++picture) {
        const Background& background = backgrounds[picture % 4];
        setUpPictures(background, random);
        Frame expected = snapshot();
        plainCompose(expected);
        composeBackground();
        ASSERT_EQ(firstDifference(snapshot(), expected), "")
            << background.name << ", picture " << picture;
    }
}

// drawBoxes leaves out the rows of a box that the picture covers whole: with the background
// laid over them, every phase on every kind of background gives the frame of all eight boxes
// drawn whole.
TEST(TunedFloor, BoxesLeftOutWhereThePictureCoversThemChangeNoFrame) {
    buildTables();
    resetScene();
    std::mt19937 random(19);
    for (const Background& background : backgrounds) {
        setUpPictures(background, random);
        for (int phase = 0; phase < 256; ++phase) {
            const Frame before = snapshot();
            sceneState.wavePhase = static_cast<std::uint8_t>(phase);
            const int lift = sin96[(phase + 32) & 255];
            for (int k = 0; k < 8; ++k) {
                drawBox(100 + sin96[(2 * phase + 32 * (k + 1)) & 255], -150 + lift + 100 * k);
            }
            Frame expected = snapshot();
            plainCompose(expected);
            loadFrame(before);
            drawBoxes();
            composeBackground();
            ASSERT_EQ(firstDifference(snapshot(), expected), "")
                << background.name << ", phase " << phase;
        }
    }
}

// The box shade, one word at a time, against each channel on its own: every byte value in
// every channel, with any fourth byte.
TEST(TunedFloor, BoxShadeMatchesThePerChannelFormForEveryByte) {
    std::mt19937 random(13);
    for (Pixel& p : frameBuffer) {
        p = random();
    }
    // The box's inside (rows 1 to 59, columns 1 to 79 of an 80 x 60 box at (100, 100)) holds
    // every byte value in each channel.
    for (int i = 0; i < 256 * 3; ++i) {
        const int x = 101 + i % 79;
        const int y = 101 + i / 79;
        const auto level = static_cast<Pixel>(i % 256);
        framePixel(x, y) = (random() & 0xFF000000) | level << (8 * (i / 256)) |
                           (random() & 0xFF) << (8 * ((i / 256 + 1) % 3));
    }
    Frame expected = snapshot();
    for (int y = 101; y < 160; ++y) {
        for (int x = 101; x < 180; ++x) {
            Pixel& p = expected[y * frameWidth + x];
            Pixel shaded = p & 0xFF000000;
            for (int shift = 0; shift < 24; shift += 8) {
                shaded |= (((p >> shift & 0xFF) + 256 - 30) & 0xFF) << shift;
            }
            p = shaded;
        }
    }
    drawBox(100, 100);
    for (int y = 101; y < 160; ++y) {
        for (int x = 101; x < 180; ++x) {
            ASSERT_EQ(framePixel(x, y), expected[y * frameWidth + x]) << x << ", " << y;
        }
    }
}

}  // namespace
