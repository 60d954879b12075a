// invitation-capture's pictures, run as a program on the intro's real data: its frames against
// the pictures of the archive and the scene rendered here, with other inks, at every scale, as
// a screenshot and as the contact sheet, the same bytes on every run and every vector path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "platform/vector_paths.h"
#include "scene/scene.h"
#include "tests/app/capture_support.h"
#include "tests/support/png_reader.h"

namespace {

namespace fs = std::filesystem;

TEST_F(CaptureTest, RevealAndCurtainStartShowTheTitlePicture) {
    // {frame, colour limit}: the reveal limits every byte to 2 (k + 1), then the picture stands
    // unchanged from reveal frame 127 until the curtain has opened two frames far.
    const std::vector<std::pair<long, int>> cases = {{0, 2},     {1, 4},     {126, 254}, {127, 255},
                                                     {255, 255}, {256, 255}, {257, 255}};
    const Result result = capture({"--frames", "0,1,126,127,255-257", "--until", "257", "--format",
                                   "bgrx", "--out", folder().string()},
                                  folder());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(printedIndex(result), 257);
    for (const auto& [index, limit] : cases) {
        EXPECT_EQ(differingPixels(readBgrx(frameFile(folder(), index)),
                                  pictureFrame(titlePicture, limit)),
                  0)
            << "frame " << index;
    }
}

TEST_F(CaptureTest, LateClosingFramesShowTheClosingPicture) {
    // Escape seen at 400: the closing sequence's frames are 401 to 700; from its frame 121 (522)
    // on the bands cover everything, and nothing is presented after 700.
    const Result result = capture({"--escape-at", "400", "--frames", "522,600,699,700", "--format",
                                   "bgrx", "--out", folder().string()},
                                  folder());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(printedIndex(result), 700);
    const Frame closing = pictureFrame(closingPicture);
    for (long index : {522L, 600L, 699L, 700L}) {
        EXPECT_EQ(differingPixels(readBgrx(frameFile(folder(), index)), closing), 0)
            << "frame " << index;
    }
}

TEST_F(CaptureTest, SceneFramesMatchTheSceneRenderedHere) {
    const std::vector<long> compared = {256, 258, 300, 315, 316, 317, 900};
    std::string list;
    for (long index : compared) {
        list += (list.empty() ? "" : ",") + std::to_string(index);
    }
    const Result result = capture(
        {"--frames", list, "--until", "900", "--format", "bgrx", "--out", folder().string()},
        folder());
    ASSERT_EQ(result.status, 0) << result.err;

    // The same history here: the reveal leaves the title picture in the whole frame, each
    // curtain frame k draws the scene without text under title bands of 245 - 4k and 246 - 4k
    // rows, and the main phase draws it with text.
    buildTables();
    resetScene();
    preparePictures();
    const Frame title = pictureFrame(titlePicture);
    std::copy(title.begin(), title.end(), frameBuffer.begin());
    reportDamage(Layer::over, 0, frameHeight, 0, frameWidth);
    auto check = [&](long index) {
        if (std::find(compared.begin(), compared.end(), index) != compared.end()) {
            const Frame expected(frameBuffer.begin(), frameBuffer.end());
            EXPECT_EQ(differingPixels(readBgrx(frameFile(folder(), index)), expected), 0)
                << "frame " << index;
        }
    };
    for (int k = 0; k < 60; ++k) {
        renderSceneFrame(false);
        for (int y = 0; y < frameHeight; ++y) {
            if (y < 245 - 4 * k || y >= frameHeight - (246 - 4 * k)) {
                std::copy_n(title.begin() + y * frameWidth, frameWidth,
                            frameBuffer.begin() + y * frameWidth);
                reportDamage(Layer::over, y, y + 1, 0, frameWidth);
            }
        }
        check(256 + k);
    }
    for (long index = 316; index <= 900; ++index) {
        renderSceneFrame(true);
        check(index);
    }
}

// The same capture built with other inks: the frames differ only where the text is, in the
// other ink, and frames without text not at all.
TEST_F(CaptureTest, AnotherInkChangesOnlyTheTextsPixels) {
    constexpr Pixel otherInk = 0x2040C0;
    constexpr Pixel otherHighlight = 0x10E0A0;
    const std::vector<long> frames = {300, 700, 1200};
    const std::vector<std::string> args = {"--frames", "300,700,1200", "--until", "1200",
                                           "--format", "bgrx",         "--out"};
    const fs::path other = folder() / "other";
    fs::create_directory(other);
    std::vector<std::string> base = captureCommand(args);
    base.push_back(folder().string());
    std::vector<std::string> inked = base;
    inked[0] = OTHER_INKS_CAPTURE;
    inked.back() = other.string();
    for (const auto& command : {base, inked}) {
        const Result result = run(command, folder());
        ASSERT_EQ(result.status, 0) << result.err;
    }
    for (const long index : frames) {
        SCOPED_TRACE("frame " + std::to_string(index));
        const Frame ours = readBgrx(frameFile(folder(), index));
        const Frame theirs = readBgrx(frameFile(other, index));
        ASSERT_EQ(ours.size(), std::size_t{framePixels});
        ASSERT_EQ(theirs.size(), std::size_t{framePixels});
        long inks = 0;
        long highlights = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            if (ours[i] == theirs[i]) {
                continue;
            }
            const bool ink = ours[i] == textInk && theirs[i] == otherInk;
            const bool highlight = ours[i] == textHighlight && theirs[i] == otherHighlight;
            ASSERT_TRUE(ink || highlight) << "pixel " << i % frameWidth << ", " << i / frameWidth
                                          << ": " << std::hex << ours[i] << " and " << theirs[i];
            inks += ink;
            highlights += highlight;
        }
        // Frame 300 is a curtain frame, drawn without text; the others show a page at rest.
        EXPECT_EQ(inks > 1000, index != 300) << inks;
        EXPECT_EQ(highlights > 100, index != 300) << highlights;
    }
}

// Another party's block written over the capture built for ours gives, frame for frame, what a
// capture built from source with that block gives, and its text is not ours: the pages at
// rest differ from our capture's.
TEST_F(CaptureTest, AProgramFilledWithAnotherPartysBlockShowsWhatOneBuiltForItShows) {
    const std::vector<long> frames = {300, 700, 1200, 1700};
    const std::vector<std::string> args = {
        "--frames", "300,700,1200,1700", "--until", "1700", "--format", "bgrx", "--out"};
    const struct {
        const char* name;
        std::string program;
    } captures[] = {
        {"ours", CAPTURE_PROGRAM}, {"built", OTHER_PARTY_BUILT}, {"filled", OTHER_PARTY_FILLED}};
    for (const auto& c : captures) {
        const fs::path out = folder() / c.name;
        fs::create_directory(out);
        std::vector<std::string> command = captureCommand(args);
        command[0] = c.program;
        command.push_back(out.string());
        const Result result = run(command, folder());
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
    }
    for (const long index : frames) {
        SCOPED_TRACE("frame " + std::to_string(index));
        const Frame ours = readBgrx(frameFile(folder() / "ours", index));
        const Frame built = readBgrx(frameFile(folder() / "built", index));
        const Frame filled = readBgrx(frameFile(folder() / "filled", index));
        ASSERT_EQ(built.size(), std::size_t{framePixels});
        EXPECT_TRUE(filled == built)
            << "the filled capture differs from the one built for the party";
        // Frame 300 is a curtain frame, drawn without text; the others show a page at rest.
        EXPECT_EQ(ours == built, index == 300);
    }
}

// The contact sheet holds, four to a row and 8 pixels apart, the title once revealed
// (frame 255), every page at rest (frame 700 and a page period on for each page after it) and
// the closing picture once closed (250 frames after Escape right after the last page's rest),
// each pixel for pixel as the capture's own frame; with --scale, each pixel as a square.
TEST_F(CaptureTest, TheContactSheetHoldsEveryPageAtRestAsTheCaptureShowsIt) {
    const long pages = textLineCount / pageLines;
    std::vector<long> cells = {255};
    for (long page = 0; page < pages; ++page) {
        cells.push_back(700 + 500 * page);
    }
    const long escape = cells.back() + 1;
    cells.push_back(escape + 250);
    std::string list;
    for (const long index : cells) {
        list += (list.empty() ? "" : ",") + std::to_string(index);
    }
    const Result frames = capture({"--frames", list, "--escape-at", std::to_string(escape),
                                   "--format", "bgrx", "--out", folder().string()},
                                  folder());
    ASSERT_EQ(frames.status, 0) << frames.err;
    for (const int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const fs::path sheetFile = folder() / ("sheet-" + std::to_string(scale) + ".png");
        const Result made = capture(
            {"--contact-sheet", sheetFile.string(), "--scale", std::to_string(scale)}, folder());
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.out, "") << "the sheet prints nothing";
        EXPECT_EQ(made.err, "");
        const PngPicture sheet = readPng(sheetFile);
        const int columns = std::min<int>(4, static_cast<int>(cells.size()));
        const int rows = (static_cast<int>(cells.size()) + columns - 1) / columns;
        ASSERT_EQ(sheet.width, (columns * 648 - 8) * scale);
        ASSERT_EQ(sheet.height, (rows * 488 - 8) * scale);
        for (std::size_t cell = 0; cell < cells.size(); ++cell) {
            SCOPED_TRACE("frame " + std::to_string(cells[cell]));
            const Frame expected = readBgrx(frameFile(folder(), cells[cell]));
            ASSERT_EQ(expected.size(), std::size_t{framePixels});
            const int left = static_cast<int>(cell) % columns * 648;
            const int top = static_cast<int>(cell) / columns * 488;
            long differing = 0;
            for (int y = 0; y < frameHeight * scale; ++y) {
                for (int x = 0; x < frameWidth * scale; ++x) {
                    const Pixel shown =
                        sheet.pixels[static_cast<std::size_t>(top * scale + y) * sheet.width +
                                     left * scale + x];
                    differing += shown != expected[y / scale * frameWidth + x / scale];
                }
            }
            EXPECT_EQ(differing, 0);
        }
    }
}

TEST_F(CaptureTest, SameInputsGiveTheSameBytes) {
    const std::vector<long> frames = {0, 300, 316, 700, 1000};
    std::vector<fs::path> outs = {folder() / "a", folder() / "b"};
    for (const fs::path& out : outs) {
        const Result result =
            capture({"--frames", "0,300,316,700,1000", "--escape-at", "900", "--out", out.string()},
                    folder());
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(printedIndex(result), 1200);
    }
    for (long index : frames) {
        const std::string first = readText(frameFile(outs[0], index, "png"));
        EXPECT_EQ(first.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "frame " << index;
        EXPECT_TRUE(first == readText(frameFile(outs[1], index, "png"))) << "frame " << index;
    }
}

// INVITATION_VECTOR_PATH picks the pixel loops' path for the whole run: the path taken is named
// in one line, a word it does not know or a path the processor lacks only says so and the
// widest runs, and on every path the frames are the same bytes. Empty is as unset.
TEST_F(CaptureTest, TheVectorPathAskedChangesNoByte) {
    const std::string widest = vectorPathName(widestVectorPath());
    const auto takes = [](const std::string& path) {
        return "INVITATION_VECTOR_PATH: the pixel loops take the " + path + " path.\n";
    };
    const auto falls = [&](const std::string& why) {
        return "INVITATION_VECTOR_PATH: " + why + "; the pixel loops take the " + widest +
               " path.\n";
    };
    const struct {
        const char* asked;
        std::string err;
    } rows[] = {
        {"", ""},
        {"plain", takes("plain")},
        {"avx2",
         processorHas(VectorPath::avx2) ? takes("avx2") : falls("this processor has no avx2 path")},
        {"avx512", processorHas(VectorPath::avx512) ? takes("avx512")
                                                    : falls("this processor has no avx512 path")},
        {"sse9", falls("\"sse9\" is none of plain, avx2 and avx512")},
    };
    // The reveal, the curtain, the floor under the text and the closing bands.
    const std::vector<long> frames = {100, 290, 700, 830, 1000};
    std::vector<std::string> first;
    for (const auto& row : rows) {
        const fs::path out = folder() / (std::string("path-") + row.asked);
        Launch launch;
        launch.environment["INVITATION_VECTOR_PATH"] = row.asked;
        const Result result = capture({"--frames", "100,290,700,830,1000", "--escape-at", "800",
                                       "--format", "bgrx", "--out", out.string()},
                                      folder(), launch);
        ASSERT_EQ(result.status, 0) << row.asked << ": " << result.err;
        EXPECT_EQ(result.err, row.err) << row.asked;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const std::string bytes = readText(frameFile(out, frames[i]));
            ASSERT_EQ(bytes.size(), framePixels * sizeof(Pixel))
                << row.asked << " frame " << frames[i];
            if (first.size() < frames.size()) {
                first.push_back(bytes);
            } else {
                EXPECT_TRUE(bytes == first[i]) << row.asked << " frame " << frames[i];
            }
        }
    }
}

// Frames of the reveal, the curtain, the scene and the closing, each against the same frame
// captured raw at its own size.
class CaptureScaleTest : public CaptureTest, public ::testing::WithParamInterface<int> {};

TEST_P(CaptureScaleTest, PicturesHoldEveryPixelAsASquareOfTheScale) {
    const int scale = GetParam();
    const std::vector<long> frames = {0, 300, 600, 700};
    const std::vector<std::string> common = {"--frames", "0,300,600,700", "--escape-at", "400"};
    const fs::path raw = folder() / "raw";
    const fs::path scaledRaw = folder() / "scaled-raw";
    const fs::path png = folder() / "png";
    const std::vector<std::pair<fs::path, std::vector<std::string>>> runs = {
        {raw, {"--format", "bgrx"}},
        {scaledRaw, {"--format", "bgrx", "--scale", std::to_string(scale)}},
        {png, {"--scale", std::to_string(scale)}}};
    for (const auto& [out, extra] : runs) {
        std::vector<std::string> args = common;
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--out", out.string()});
        const Result result = capture(args, folder());
        ASSERT_EQ(result.status, 0) << result.err;
    }
    for (long index : frames) {
        SCOPED_TRACE("frame " + std::to_string(index));
        const Frame want = scaled(readBgrx(frameFile(raw, index)), scale);
        ASSERT_FALSE(want.empty());
        EXPECT_TRUE(readBgrx(frameFile(scaledRaw, index), scale) == want) << "bgrx";

        const PngPicture picture = readPng(frameFile(png, index, "png"));
        EXPECT_EQ(picture.width, frameWidth * scale);
        EXPECT_EQ(picture.height, frameHeight * scale);
        EXPECT_TRUE(picture.pixels == want) << "PNG through libspng";

        const fs::path decoded = folder() / ("ffmpeg-" + std::to_string(index));
        const Result decode = run({"ffmpeg", "-v", "error", "-i", frameFile(png, index, "png"),
                                   "-f", "rawvideo", "-pix_fmt", "bgr0", decoded.string()},
                                  folder());
        ASSERT_EQ(decode.status, 0) << decode.err;
        Frame got = readBgrx(decoded, scale);
        for (Pixel& pixel : got) {
            pixel &= 0xFFFFFF;  // ffmpeg fills the fourth byte
        }
        EXPECT_TRUE(got == want) << "PNG through ffmpeg";
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, CaptureScaleTest, ::testing::Values(1, 2, 3, 4),
                         [](const auto& test) { return "x" + std::to_string(test.param); });

struct ScreenshotCase {
    const char* name;
    std::vector<std::string> args;
    long frame;
    int scale;
};

void PrintTo(const ScreenshotCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureScreenshotTest : public CaptureTest,
                              public ::testing::WithParamInterface<ScreenshotCase> {};

TEST_P(CaptureScreenshotTest, IsOnePngOfTheFrameAsked) {
    const ScreenshotCase& c = GetParam();
    const fs::path shot = folder() / "shot.png";
    std::vector<std::string> args = {"--screenshot", shot.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result result = capture(args, folder());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "") << "the screenshot prints nothing";
    EXPECT_EQ(result.err, "");

    const fs::path raw = folder() / "raw";
    const std::string index = std::to_string(c.frame);
    ASSERT_EQ(
        capture({"--until", index, "--frames", index, "--format", "bgrx", "--out", raw.string()},
                folder())
            .status,
        0);
    const Frame want = scaled(readBgrx(frameFile(raw, c.frame)), c.scale);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(readPng(shot).pixels == want);
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(folder())) {
        if (entry.path().extension() == ".png" || entry.is_directory()) {
            written.push_back(entry.path().filename());
        }
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<fs::path>{"raw", "shot.png"}));
}

// The default is a frame of the first page at rest.
INSTANTIATE_TEST_SUITE_P(
    Screenshots, CaptureScreenshotTest,
    ::testing::Values(ScreenshotCase{"Default", {}, 700, 1},
                      ScreenshotCase{"FrameAndScale", {"--frame", "320", "--scale", "3"}, 320, 3},
                      ScreenshotCase{"RevealFrame", {"--frame=0"}, 0, 1}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
