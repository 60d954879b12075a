// invitation-capture, run as a program on the intro's real data: its frames against the
// pictures of the archive and the scene rendered here, its end after Escape, its errors, and
// its videos read back with ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "assets/assets.h"
#include "platform/vector_paths.h"
#include "scene/scene.h"
#include "sound/sound.h"
#include "tests/support/missing_tool.h"
#include "tests/support/png_reader.h"

namespace {

namespace fs = std::filesystem;

using Frame = std::vector<Pixel>;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder per test, so tests can run side by side.
class WorkFolder {
  public:
    WorkFolder() {
        std::string pattern = (fs::temp_directory_path() / "capture-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// How a program is started: environment overrides, working folder, where its standard
// output goes instead of a kept file, and limits on the size of files it writes and on its
// memory.
struct Launch {
    std::map<std::string, std::string> environment;
    fs::path workingFolder;
    const char* standardOutput = nullptr;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    rlim_t memoryLimit = RLIM_INFINITY;
};

Launch filesUpTo(rlim_t bytes) {
    Launch launch;
    launch.fileSizeLimit = bytes;
    return launch;
}

// Unused where the out-of-memory case is not built (under the address sanitizer).
[[maybe_unused]] Launch memoryUpTo(rlim_t bytes) {
    Launch launch;
    launch.memoryLimit = bytes;
    return launch;
}

Launch standardOutputTo(const char* path) {
    Launch launch;
    launch.standardOutput = path;
    return launch;
}

struct Running {
    pid_t pid = -1;
    fs::path outPath;
    fs::path errPath;
};

// Starts argv[0] from PATH in a process group of its own, as a terminal would; stdout and
// stderr are kept apart.
Running start(const std::vector<std::string>& argv, const fs::path& folder,
              const Launch& launch = {}) {
    static int runs = 0;
    Running running;
    running.outPath = folder / ("out-" + std::to_string(runs));
    running.errPath = folder / ("err-" + std::to_string(runs++));
    running.pid = fork();
    if (running.pid == 0) {
        setpgid(0, 0);
        std::freopen(
            launch.standardOutput != nullptr ? launch.standardOutput : running.outPath.c_str(), "w",
            stdout);
        std::freopen(running.errPath.c_str(), "w", stderr);
        for (const auto& [name, value] : launch.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (!launch.workingFolder.empty() && chdir(launch.workingFolder.c_str()) != 0) {
            _exit(126);
        }
        const rlimit fileSize = {launch.fileSizeLimit, launch.fileSizeLimit};
        const rlimit memory = {launch.memoryLimit, launch.memoryLimit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        setrlimit(RLIMIT_AS, &memory);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return running;
}

// Waits for a started program; its status is -1 unless it exited.
Result finish(const Running& running) {
    Result result;
    int status = 0;
    if (running.pid > 0 && waitpid(running.pid, &status, 0) == running.pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.out = readText(running.outPath);
    result.err = readText(running.errPath);
    return result;
}

Result run(const std::vector<std::string>& argv, const fs::path& folder,
           const Launch& launch = {}) {
    return finish(start(argv, folder, launch));
}

// The capture on the intro's own data and music.
std::vector<std::string> captureCommand(std::vector<std::string> args) {
    args.insert(args.begin(), {CAPTURE_PROGRAM, "--data", INTRO_DIR "/data.kvz", "--module",
                               INTRO_DIR "/module.xm"});
    return args;
}

Result capture(const std::vector<std::string>& args, const fs::path& folder,
               const Launch& launch = {}) {
    return run(captureCommand(args), folder, launch);
}

long printedIndex(const Result& result) {
    return result.status == 0 && !result.out.empty() ? std::stol(result.out) : -1;
}

// A frame of the 32-bit layout, scale times the frame's size each way; empty when the file
// is not of that size.
Frame readBgrx(const fs::path& path, int scale = 1) {
    const std::string bytes = readText(path);
    const std::size_t pixels = static_cast<std::size_t>(framePixels) * scale * scale;
    if (bytes.size() != pixels * sizeof(Pixel)) {
        return {};
    }
    Frame frame(pixels);
    std::memcpy(frame.data(), bytes.data(), bytes.size());
    return frame;
}

// Each pixel of a frame as a square of scale x scale.
Frame scaled(const Frame& frame, int scale) {
    if (frame.size() != static_cast<std::size_t>(framePixels)) {
        return {};
    }
    const int width = frameWidth * scale;
    Frame out(frame.size() * scale * scale);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int x = static_cast<int>(i % width) / scale;
        const int y = static_cast<int>(i / width) / scale;
        out[i] = frame[y * frameWidth + x];
    }
    return out;
}

fs::path frameFile(const fs::path& folder, long index, const char* extension = "bgrx") {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06ld.%s", index, extension);
    return folder / name;
}

// The picture as the archive stores it, upright, every colour byte limited to limit.
Frame pictureFrame(const Picture24& picture, int limit = 255) {
    Frame frame(framePixels);
    for (int y = 0; y < frameHeight; ++y) {
        const std::uint8_t* row = pictureRow(picture, y);
        for (int x = 0; x < frameWidth; ++x) {
            Pixel pixel = 0;
            for (int channel = 0; channel < 3; ++channel) {
                pixel |= Pixel{std::min<std::uint8_t>(row[x * 3 + channel], limit)}
                         << (8 * channel);
            }
            frame[y * frameWidth + x] = pixel;
        }
    }
    return frame;
}

// Counts differing pixels, so a failure says how far apart two frames are.
long differingPixels(const Frame& a, const Frame& b) {
    if (a.size() != b.size()) {
        return -1;
    }
    long count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        count += a[i] != b[i];
    }
    return count;
}

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        ASSERT_TRUE(loadArchive(INTRO_DIR "/data.kvz")) << "the build makes " INTRO_DIR "/data.kvz";
    }
    const fs::path& folder() const { return folder_.path(); }

  private:
    WorkFolder folder_;
};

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

struct FullOutputCase {
    const char* name;
    std::vector<std::string> argv;
    // The line's part when the run fails, or empty when it has nothing to print and succeeds.
    std::string message;
};

void PrintTo(const FullOutputCase& c, std::ostream* out) {
    *out << c.name;
}

class FullOutputTest : public CaptureTest, public ::testing::WithParamInterface<FullOutputCase> {};

// Standard output on a full device: a run with something to print there has lost it, so it
// fails in one line and an earlier screenshot of the name asked for is left as it was; the
// screenshot and the contact sheet print nothing, and are made as ever.
TEST_P(FullOutputTest, FailsWhereWhatItPrintsIsLost) {
    const FullOutputCase& c = GetParam();
    const fs::path shot = folder() / "shot.png";
    std::ofstream(shot) << "an earlier screenshot";
    std::vector<std::string> argv;
    for (const std::string& arg : c.argv) {
        argv.push_back(arg == "SHOT" ? shot.string() : arg);
    }
    const Result result = run(argv, folder(), standardOutputTo("/dev/full"));
    if (c.message.empty()) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readText(shot).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    } else {
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(readText(shot), "an earlier screenshot");
    }
    for (const auto& entry : fs::directory_iterator(folder())) {
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
            << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    FullOutputs, FullOutputTest,
    ::testing::Values(
        FullOutputCase{"IntroHelp", {INTRO_DIR "/invitation", "--help"}, "help"},
        FullOutputCase{"CaptureHelp", {CAPTURE_PROGRAM, "--help"}, "help"},
        FullOutputCase{"Until", captureCommand({"--until", "3"}),
                       "cannot write the last frame's index"},
        FullOutputCase{"Screenshot", captureCommand({"--screenshot", "SHOT", "--frame", "3"}), ""},
        FullOutputCase{"ContactSheet", captureCommand({"--contact-sheet", "SHOT"}), ""},
        FullOutputCase{
            "ReleaseStem", {MAKERELEASE, "--stem", PARTY_SETTINGS}, "cannot write the name"}),
    [](const auto& test) { return std::string(test.param.name); });

struct EndCase {
    const char* name;
    std::vector<std::string> args;
    long lastIndex;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureEndTest : public CaptureTest, public ::testing::WithParamInterface<EndCase> {};

// The program ends 300 presentations after the last Escape it has seen.
TEST_P(CaptureEndTest, PrintsTheLastPresentedFrame) {
    const Result result = capture(GetParam().args, folder());
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(printedIndex(result), GetParam().lastIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, CaptureEndTest,
    ::testing::Values(
        EndCase{"EscapeInMainPhase", {"--escape-at", "400"}, 700},
        EndCase{"EscapeAtFirstRevealFrame", {"--escape-at", "0"}, 300},
        EndCase{"EscapeDuringCurtain", {"--escape-at", "280"}, 580},
        EndCase{"EscapeAgainWhileClosing", {"--escape-at", "400,650"}, 950},
        EndCase{"EscapeAfterTheEndUnseen", {"--escape-at", "400,701"}, 700},
        EndCase{"EscapeHeldDown", {"--escape-at", "400-450"}, 750},
        EndCase{"Until", {"--until", "350"}, 350},
        EndCase{"EndOfOptions", {"--until", "350", "--"}, 350},
        EndCase{"UntilBeforeClosingEnds", {"--until", "500", "--escape-at", "400"}, 500},
        EndCase{"ClosingEndsBeforeUntil", {"--until", "800", "--escape-at", "400"}, 700}),
    [](const auto& test) { return std::string(test.param.name); });

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureErrorTest : public CaptureTest, public ::testing::WithParamInterface<ErrorCase> {};

// Each failure is one clear line on stderr, and nothing on stdout.
TEST_P(CaptureErrorTest, FailsWithOneLine) {
    std::vector<std::string> args = {CAPTURE_PROGRAM};
    for (const std::string& arg : GetParam().args) {
        args.push_back(arg == "SHORT"    ? (folder() / "short.kvz").string()
                       : arg == "FOLDER" ? folder().string()
                                         : arg);
    }
    std::ofstream(folder() / "short.kvz") << "too short";
    const Result result = run(args, folder(), [&] {
        Launch launch;
        launch.environment = {{"PATH", folder().string()}};
        return launch;
    }());
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CaptureErrorTest,
    ::testing::Values(
        ErrorCase{"NoEnd", {"--data", INTRO_DIR "/data.kvz"}, 2, "--until N or --escape-at"},
        ErrorCase{"UnknownOption", {"--until", "10", "--bogus"}, 2, "unknown option --bogus"},
        ErrorCase{"ControlBytesShownEscaped",
                  {"--until", "10", "--\x1b[2J\xff"},
                  2,
                  "unknown option --\\x1B[2J\\xFF"},
        ErrorCase{"UnseenCharactersShownEscaped",
                  {"--until", "10", "--a\u202e\u2028\u200bexe"},
                  2,
                  "unknown option --a\\xE2\\x80\\xAE\\xE2\\x80\\xA8\\xE2\\x80\\x8Bexe"},
        ErrorCase{"StrayArgument", {"--until", "10", "junk"}, 2, "unexpected argument junk"},
        ErrorCase{
            "FlagWithValue", {"--until", "10", "--lossless=1"}, 2, "--lossless takes no value"},
        ErrorCase{"AfterTheEndOfOptions",
                  {"--until", "10", "--", "--frames"},
                  2,
                  "unexpected argument --frames"},
        ErrorCase{"MissingValue", {"--until"}, 2, "--until needs a value"},
        ErrorCase{"NegativeFrame", {"--until", "-5"}, 2, "not \"-5\""},
        ErrorCase{"BackwardRange", {"--until", "9", "--frames", "5-2"}, 2, "runs backwards"},
        ErrorCase{"EmptyListItem", {"--until", "9", "--frames", "1,,2"}, 2, "not \"\""},
        ErrorCase{"UnknownFormat", {"--until", "9", "--format", "jpg"}, 2, "png or bgrx"},
        ErrorCase{"ScaleTooLarge", {"--until", "9", "--scale", "5"}, 2, "1 to 4, not \"5\""},
        ErrorCase{"ScaleZero", {"--until", "9", "--scale", "0"}, 2, "1 to 4, not \"0\""},
        ErrorCase{"ScaleNotWhole", {"--until", "9", "--scale", "1.5"}, 2, "not \"1.5\""},
        ErrorCase{"ScreenshotWithFrames",
                  {"--screenshot", "x.png", "--frames", "3"},
                  2,
                  "--screenshot takes only"},
        ErrorCase{"ScreenshotWithUntil",
                  {"--screenshot", "x.png", "--until", "3"},
                  2,
                  "--screenshot takes only"},
        ErrorCase{"ScreenshotWithLossless",
                  {"--screenshot", "x.png", "--lossless"},
                  2,
                  "--screenshot takes only"},
        ErrorCase{"FrameWithoutScreenshot", {"--until", "9", "--frame", "3"}, 2, "--frame only"},
        ErrorCase{"ContactSheetWithScreenshot",
                  {"--contact-sheet", "s.png", "--screenshot", "x.png"},
                  2,
                  "--contact-sheet takes only --scale, --data and --module"},
        ErrorCase{"ContactSheetWithEscape",
                  {"--contact-sheet", "s.png", "--escape-at", "9"},
                  2,
                  "--contact-sheet takes only --scale, --data and --module"},
        ErrorCase{"ContactSheetUnwritable",
                  {"--data", INTRO_DIR "/data.kvz", "--contact-sheet", "/nonexistent/s.png"},
                  1,
                  "there is no folder /nonexistent"},
        ErrorCase{
            "ScreenshotUnwritable",
            {"--data", INTRO_DIR "/data.kvz", "--screenshot", "/nonexistent/x.png", "--frame", "3"},
            1,
            "cannot write /nonexistent/x.png"},
        ErrorCase{"ScreenshotOverAFolder",
                  {"--data", INTRO_DIR "/data.kvz", "--screenshot", "FOLDER"},
                  1,
                  "not a regular file"},
        ErrorCase{
            "VideoOptionWithoutVideo", {"--until", "9", "--lossless"}, 2, "only apply to --video"},
        ErrorCase{"MissingData",
                  {"--until", "9", "--data", "/nonexistent/data.kvz"},
                  1,
                  "Error reading data, get a fresh copy."},
        ErrorCase{"ShortData",
                  {"--until", "9", "--data", "SHORT"},
                  1,
                  "Error reading data, get a fresh copy."},
        ErrorCase{"FramePastTheLimit", {"--until", "1000000000"}, 2, "from 0 to 999999999"},
        ErrorCase{"NumberPastLong", {"--until", "9223372036854775808"}, 2, "from 0 to"},
        ErrorCase{"RangePastTheLimit", {"--until", "9", "--frames", "0-99999999999"}, 2, "from 0"},
        ErrorCase{"FramesPastTheEnd", {"--until", "9", "--frames", "3,10"}, 2, "ends at frame 9"},
        ErrorCase{"FramesPastTheClosing",
                  {"--escape-at", "400,650", "--frames", "951"},
                  2,
                  "ends at frame 950"},
        // PATH is the empty work folder here, so no ffmpeg can be found.
        ErrorCase{"NoFfmpeg",
                  {"--until", "9", "--data", INTRO_DIR "/data.kvz", "--video", "x.mp4"},
                  1,
                  "ffmpeg not found"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CaptureTest, BadModuleStopsAVideoBeforeItStarts) {
    if (std::system("command -v ffmpeg >/dev/null") != 0) {
        SKIP_FOR_MISSING("ffmpeg is not installed");
    }
    const fs::path video = folder() / "x.mp4";
    const Result result = run({CAPTURE_PROGRAM, "--data", INTRO_DIR "/data.kvz", "--module",
                               INTRO_DIR "/data.kvz", "--until", "9", "--video", video.string()},
                              folder());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("not a playable XM module"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(video));
}

// key=value lines of ffprobe for one stream.
std::map<std::string, std::string> probe(const fs::path& video, const char* stream,
                                         const fs::path& folder) {
    const Result result =
        run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
             "stream=codec_name,profile,pix_fmt,width,height,r_frame_rate,nb_read_frames,"
             "sample_rate,channels,bit_rate",
             "-of", "default=noprint_wrappers=1", video.string()},
            folder);
    std::map<std::string, std::string> fields;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

// Mean squared error over the colour bytes of two frames.
double meanSquaredError(const Frame& a, const Frame& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d =
                static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF);
            sum += d * d;
        }
    }
    return sum / (a.size() * 3.0);
}

// The distances between key frames, in frames, from the first frame on.
std::vector<int> keyFrameGaps(const fs::path& video, const fs::path& folder) {
    const Result result = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=flags", "-of", "csv=p=0", video.string()},
                              folder);
    std::vector<int> gaps;
    int sinceKey = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find('K') != std::string::npos) {
            gaps.push_back(sinceKey);
            sinceKey = 0;
        }
        ++sinceKey;
    }
    gaps.push_back(sinceKey);
    return gaps;
}

// The file's top-level boxes in order, as an MP4 holds them.
std::vector<std::string> topLevelBoxes(const fs::path& video) {
    const std::string bytes = readText(video);
    std::vector<std::string> boxes;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i) {
            size = size << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        }
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) {
                size = size << 8 | static_cast<std::uint8_t>(bytes[at + i]);
            }
        }
        boxes.push_back(bytes.substr(at + 4, 4));
        if (size < 8) {
            break;
        }
        at += size;
    }
    return boxes;
}

struct VideoCase {
    const char* name;
    std::vector<std::string> args;
    long lastIndex;
    // Frames compared after decoding, with their neighbours. At 3x the error of 4:2:0 colour
    // is larger than the two steps of brightness between reveal frames, so that case compares
    // scene frames only.
    std::vector<long> checked;
    int scale;
    const char* pixelFormat;
    const char* audioCodec;
    bool lossless;
};

void PrintTo(const VideoCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureVideoTest : public CaptureTest, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(CaptureVideoTest, HoldsEveryFrameAtSixtyWithTheMusicInStep) {
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0) {
        SKIP_FOR_MISSING("ffmpeg is not installed");
    }
    const VideoCase& c = GetParam();
    const fs::path video = folder() / c.name;
    std::string list;
    for (long index : c.checked) {
        list +=
            (list.empty() ? "" : ",") + std::to_string(index - 1) + "-" + std::to_string(index + 1);
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--video", video.string(), "--frames", list, "--format", "bgrx",
                             "--out", folder().string()});
    const Result result = capture(args, folder());
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(printedIndex(result), c.lastIndex);
    EXPECT_EQ(result.err, "") << "quiet when stderr is no terminal";
    for (const auto& entry : fs::directory_iterator(folder())) {
        EXPECT_EQ(entry.path().filename().string().find(".invitation-capture"), std::string::npos)
            << "work files left behind: " << entry.path();
    }

    const long frames = c.lastIndex + 1;
    auto picture = probe(video, "v:0", folder());
    EXPECT_EQ(picture["codec_name"], "h264");
    EXPECT_EQ(picture["pix_fmt"], c.pixelFormat);
    EXPECT_EQ(picture["width"], std::to_string(frameWidth * c.scale));
    EXPECT_EQ(picture["height"], std::to_string(frameHeight * c.scale));
    EXPECT_EQ(picture["r_frame_rate"], "60/1");
    EXPECT_EQ(picture["nb_read_frames"], std::to_string(frames));
    auto sound = probe(video, "a:0", folder());
    EXPECT_EQ(sound["codec_name"], c.audioCodec);
    EXPECT_EQ(sound["sample_rate"], "48000");
    EXPECT_EQ(sound["channels"], "2");
    if (!c.lossless) {
        // The upload preset: High profile, key frames at least every half second, the index
        // before the media, and the music at the sites' bit rate or near it.
        EXPECT_EQ(picture["profile"], "High");
        const std::vector<int> gaps = keyFrameGaps(video, folder());
        ASSERT_GE(gaps.size(), 2u);
        EXPECT_EQ(gaps.front(), 0) << "the first frame is a key frame";
        EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()), 30);
        const std::vector<std::string> boxes = topLevelBoxes(video);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        EXPECT_LT(moov, std::find(boxes.begin(), boxes.end(), "mdat")) << "+faststart";
        EXPECT_GE(std::stol("0" + sound["bit_rate"]), 192000);
    }

    // Decoded frames against the captured pictures: exact when lossless, close otherwise, and
    // in their place either way.
    for (long index : c.checked) {
        const fs::path decoded = folder() / ("decoded-" + std::to_string(index));
        const Result decode =
            run({"ffmpeg", "-v", "error", "-i", video.string(), "-vf",
                 "select=eq(n\\," + std::to_string(index) + ")", "-fps_mode", "passthrough",
                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr0", decoded.string()},
                folder());
        ASSERT_EQ(decode.status, 0) << decode.err;
        const Frame got = readBgrx(decoded, c.scale);
        // The captured frames are scaled as the video is.
        const Frame want = readBgrx(frameFile(folder(), index), c.scale);
        ASSERT_EQ(got.size(), want.size());
        const double error = meanSquaredError(got, want);
        if (c.lossless) {
            EXPECT_EQ(error, 0) << "frame " << index;
            continue;
        }
        EXPECT_LT(error, 60) << "frame " << index;  // about 30 dB or better
        // A frame out of place would be as close to its neighbour as to itself.
        for (long neighbour : {index - 1, index + 1}) {
            const Frame other = readBgrx(frameFile(folder(), neighbour), c.scale);
            if (other != want) {
                EXPECT_LT(error * 4, meanSquaredError(got, other))
                    << "frame " << index << " against " << neighbour;
            }
        }
    }

    // The music starts with frame 0 and lasts as long as the frames: exactly in FLAC; AAC
    // rounds up to whole blocks of 1024 samples.
    const fs::path decoded = folder() / "music.raw";
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-i", video.string(), "-map", "0:a:0", "-f", "s16le",
                   "-ac", "2", "-ar", "48000", decoded.string()},
                  folder())
                  .status,
              0);
    const std::string got = readText(decoded);
    const long samples = static_cast<long>(got.size() / 4);
    EXPECT_NEAR(samples, frames * 800, c.lossless ? 0 : 1024);
    if (c.lossless) {
        std::string want;
        ASSERT_TRUE(renderModule(INTRO_DIR "/module.xm", 48000, frames / 60.0 + 0.5,
                                 [&](const std::int16_t* block, int count) {
                                     want.append(reinterpret_cast<const char*>(block), count * 4);
                                 }));
        want.resize(got.size());
        EXPECT_TRUE(got == want) << "the module, rendered from its start";
        EXPECT_NE(want.find_first_not_of('\0'), std::string::npos) << "the music is heard";

        // The same options give the same bytes, whatever the container would stamp into it.
        const fs::path again = folder() / ("again-" + std::string(c.name));
        std::vector<std::string> repeat = c.args;
        repeat.insert(repeat.end(), {"--video", again.string()});
        ASSERT_EQ(capture(repeat, folder()).status, 0);
        EXPECT_TRUE(readText(again) == readText(video)) << "a second run gave other bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Videos, CaptureVideoTest,
    ::testing::Values(
        VideoCase{"escape.mp4", {"--escape-at", "30"}, 330, {100, 320}, 1, "yuv420p", "aac", false},
        VideoCase{"upload.mp4",
                  {"--until", "340", "--scale", "3"},
                  340,
                  {320, 335},
                  3,
                  "yuv420p",
                  "aac",
                  false},
        VideoCase{"lossless.mkv",
                  {"--until", "321", "--lossless", "--audio", "flac", "--scale", "2"},
                  321,
                  {100, 320},
                  2,
                  "gbrp",
                  "flac",
                  true}),
    [](const auto& test) {
        const std::string name = test.param.name;
        return name.substr(0, name.find('.'));
    });

bool haveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") == 0;
}

constexpr const char* earlierVideo = "an earlier video";

// Whatever a run did, no half-written file has a final name, and no work file is left: the
// video, if one is named, is the earlier one or a whole one of printedFrames frames, and each
// frame is whole.
void expectWholeOrAbsent(const fs::path& folder, const fs::path& video, long printedFrames) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("out-") || name.starts_with("err-")) {
            continue;  // the runs' own stdout and stderr
        }
        EXPECT_EQ(name.find(".invitation-capture"), std::string::npos) << "work folder left";
        EXPECT_EQ(name.find(".part"), std::string::npos) << "part file left: " << name;
        if (name.ends_with(".bgrx")) {
            EXPECT_EQ(fs::file_size(entry.path()), framePixels * sizeof(Pixel)) << name;
        }
        if (name.ends_with(".png")) {
            const std::string bytes = readText(entry.path());
            EXPECT_TRUE(bytes.ends_with(std::string("IEND\xAE\x42\x60\x82", 8))) << name;
        }
    }
    if (video.empty()) {
        return;
    }
    if (printedFrames < 0) {
        EXPECT_TRUE(readText(video) == earlierVideo) << "the earlier video was replaced";
    } else {
        EXPECT_EQ(probe(video, "v:0", folder)["nb_read_frames"], std::to_string(printedFrames));
    }
}

struct AbuseCase {
    const char* name;
    // The video's name, relative to the run's working folder, which holds an earlier file of
    // that name unless the name is made a folder first.
    std::string video;
    std::vector<std::string> args;
    Launch launch;
    int status;
    std::string message;
    bool videoIsAFolder = false;
};

void PrintTo(const AbuseCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureAbuseTest : public CaptureTest, public ::testing::WithParamInterface<AbuseCase> {};

// Each run ends with its status; a failed one leaves the earlier video as it was, and none
// leaves a half file under a final name.
TEST_P(CaptureAbuseTest, LeavesWholeFilesOrTheEarlierOnes) {
    if (!haveFfmpeg()) {
        SKIP_FOR_MISSING("ffmpeg is not installed");
    }
    const AbuseCase& c = GetParam();
    const fs::path video = c.video.empty() ? fs::path() : folder() / c.video;
    std::vector<std::string> args = c.args;
    if (c.videoIsAFolder) {
        fs::create_directory(video);
    } else if (!c.video.empty()) {
        std::ofstream(video) << earlierVideo;
    }
    if (!c.video.empty()) {
        args.insert(args.end(), {"--video", c.video});
    }
    Launch launch = c.launch;
    launch.workingFolder = folder();
    const Result result = capture(args, folder(), launch);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_LE(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    if (c.videoIsAFolder) {
        EXPECT_TRUE(fs::is_directory(video));
        return;
    }
    expectWholeOrAbsent(folder(), video, c.status == 0 ? printedIndex(result) + 1 : -1);
}

std::string everyOtherFrame(long first, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        list += (i == 0 ? "" : ",") + std::to_string(first + 2L * i);
    }
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    Abuse, CaptureAbuseTest,
    ::testing::Values(
        AbuseCase{"UnknownContainer", "out.foo", {"--until", "9"}, {}, 1, "suitable output format"},
        AbuseCase{"ContainerWithoutTheCodecs",
                  "out.webm",
                  {"--until", "9"},
                  {},
                  1,
                  "cannot write out.webm"},
        AbuseCase{"NoExtension", "out", {"--until", "9"}, {}, 1, "needs the container's"},
        AbuseCase{"FolderNamedLikeAVideo", "dir.mp4", {"--until", "9"}, {}, 1, "is a folder", true},
        AbuseCase{"NameLikeAnOption", "-y.mp4", {"--until", "9"}, {}, 0, ""},
        AbuseCase{"NameLikeAProtocol", "pipe:1.mp4", {"--until", "9"}, {}, 0, ""},
        // 300 KB fills before the frames do; frames of 1.2 MB never fit.
        AbuseCase{"FullDisk",
                  "out.mp4",
                  {"--until", "200", "--frames", "0-5", "--format", "bgrx"},
                  filesUpTo(300'000),
                  1,
                  "cannot write"},
        // No video: compressed frames of the title picture, 175 KB each, never fit.
        AbuseCase{"FullDiskPngFrames",
                  "",
                  {"--until", "130", "--frames", "127-130"},
                  filesUpTo(100'000),
                  1,
                  "cannot write"},
        AbuseCase{"FullDiskWhileEncoding",
                  "out.mkv",
                  {"--until", "300", "--lossless"},
                  filesUpTo(300'000),
                  1,
                  "ffmpeg failed"},
        AbuseCase{"IndexUnwritable",
                  "out.mp4",
                  {"--until", "9"},
                  standardOutputTo("/dev/full"),
                  1,
                  "cannot write the last frame's index"},
        AbuseCase{"ThreeLongEscapeLists",
                  "out.mp4",
                  {"--until", "20", "--escape-at", everyOtherFrame(10'000, 20'000), "--escape-at",
                   everyOtherFrame(10'001, 20'000), "--escape-at", everyOtherFrame(50'000, 20'000)},
                  {},
                  0,
                  ""}),
    [](const auto& test) { return std::string(test.param.name); });

struct StopCase {
    const char* name;
    int signal;
    // While the frames are drawn, or once the music is being added.
    bool duringMusic;
    // To the capture's process group, as a terminal sends Ctrl-C, or to the capture alone.
    bool toGroup;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureStopTest : public CaptureTest, public ::testing::WithParamInterface<StopCase> {};

// Waits until a file matching what appears in folder; false when the program has ended
// first.
bool waitFor(pid_t pid, const fs::path& folder, const std::function<bool(const fs::path&)>& what) {
    for (;;) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (what(entry.path())) {
                return true;
            }
        }
        siginfo_t info = {};
        if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) {
            return false;
        }
        usleep(1000);
    }
}

TEST_P(CaptureStopTest, EndsWithTheSignalAndLeavesTheEarlierVideo) {
    if (!haveFfmpeg()) {
        SKIP_FOR_MISSING("ffmpeg is not installed");
    }
    const StopCase& c = GetParam();
    const fs::path video = folder() / "out.mp4";
    std::ofstream(video) << earlierVideo;
    // Left alone, the frames run would take minutes; the music run ends within a second.
    const Running running = start(
        captureCommand({"--until", c.duringMusic ? "300" : "100000", "--frames", "0", "--format",
                        "bgrx", "--out", folder().string(), "--video", video.string()}),
        folder());
    ASSERT_GT(running.pid, 0);
    ASSERT_TRUE(waitFor(running.pid, folder(),
                        [&](const fs::path& path) {
                            return path.filename() ==
                                   (c.duringMusic ? "music.raw" : "frame-000000.bgrx");
                        }))
        << "the capture ended before the step: " << finish(running).err;
    // Held still while the signal is sent, so it cannot miss the step.
    kill(running.pid, SIGSTOP);
    kill(c.toGroup ? -running.pid : running.pid, c.signal);
    kill(running.pid, SIGCONT);
    const Result result = finish(running);
    EXPECT_EQ(result.status, 128 + c.signal) << result.err;
    EXPECT_NE(result.err.find("stopped by signal " + std::to_string(c.signal)), std::string::npos)
        << result.err;
    expectWholeOrAbsent(folder(), video, -1);
}

INSTANTIATE_TEST_SUITE_P(Stops, CaptureStopTest,
                         ::testing::Values(StopCase{"CtrlCWhileDrawing", SIGINT, false, true},
                                           StopCase{"TermWhileDrawing", SIGTERM, false, false},
                                           StopCase{"HangUpWhileDrawing", SIGHUP, false, false},
                                           StopCase{"CtrlCWhileAddingMusic", SIGINT, true, true},
                                           StopCase{"TermWhileAddingMusic", SIGTERM, true, false},
                                           StopCase{"HangUpWhileAddingMusic", SIGHUP, true, false}),
                         [](const auto& test) { return std::string(test.param.name); });

struct StallCase {
    const char* name;
    // INVITATION_FFMPEG_PATIENCE, or nullptr to leave it unset.
    const char* patience;
    bool encoderStarted;
    std::string message;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureStallTest : public CaptureTest, public ::testing::WithParamInterface<StallCase> {};

// An ffmpeg that never reads its input: it passes the trial of the container, then holds its
// pipe unread and would sleep for days. The capture gives up on it after the patience asked
// for, in one line, leaves the earlier video and no work files, and leaves no ffmpeg behind; a
// patience that is no number of seconds is refused before ffmpeg is started.
TEST_P(CaptureStallTest, GivesUpOnAnEncoderThatTakesNothing) {
    const StallCase& c = GetParam();
    const fs::path pidFile = folder() / "encoder.pid";
    const fs::path fake = folder() / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "for argument; do\n"
                           "    if [ \"$argument\" = pipe:0 ]; then\n"
                           "        echo $$ >'"
                        << pidFile.string()
                        << "'\n"
                           "        exec /bin/sleep 1000000\n"
                           "    fi\n"
                           "done\n";
    fs::permissions(fake, fs::perms::owner_all);
    const fs::path video = folder() / "out.mp4";
    std::ofstream(video) << earlierVideo;
    Launch launch;
    launch.environment["PATH"] = folder().string();
    if (c.patience != nullptr) {
        launch.environment["INVITATION_FFMPEG_PATIENCE"] = c.patience;
    }
    const Result result = capture({"--until", "100", "--video", video.string()}, folder(), launch);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
    expectWholeOrAbsent(folder(), video, -1);
    const std::string encoder = readText(pidFile);
    EXPECT_EQ(!encoder.empty(), c.encoderStarted) << encoder;
    if (!encoder.empty()) {
        EXPECT_NE(kill(std::stoi(encoder), 0), 0) << "the stalled encoder is still running";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, CaptureStallTest,
    ::testing::Values(
        StallCase{"GivesUpAfterTheSecondAsked", "1", true,
                  "invitation-capture: ffmpeg took nothing of a frame for 1 s; gave up on it"},
        StallCase{"PatienceNotANumber", "soon", false,
                  "INVITATION_FFMPEG_PATIENCE is a whole number of seconds from 1 to 86400, not "
                  "\"soon\""},
        StallCase{"PatienceZero", "0", false, "not \"0\""},
        StallCase{"PatiencePastADay", "86401", false, "not \"86401\""}),
    [](const auto& test) { return std::string(test.param.name); });

#if defined(__SANITIZE_ADDRESS__)
#define CAPTURE_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CAPTURE_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

// From too little memory to enough, every run ends in one line with status 1 or succeeds;
// none dies of an uncaught exception. Not in the sanitized build: the address sanitizer
// reserves more address space than any limit here.
#ifndef CAPTURE_UNDER_ADDRESS_SANITIZER
TEST_F(CaptureTest, OutOfMemoryIsOneLine) {
    bool ranOut = false;
    for (rlim_t megabytes = 16; megabytes <= 160; megabytes += 8) {
        const Result result = capture({"--until", "5", "--frames", "0-5", "--format", "bgrx",
                                       "--out", (folder() / "frames").string()},
                                      folder(), memoryUpTo(megabytes << 20));
        if (result.status == 0) {
            continue;
        }
        EXPECT_EQ(result.status, 1) << megabytes << " MB: " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        ranOut |= result.err == "invitation-capture: out of memory\n";
    }
    EXPECT_TRUE(ranOut) << "no limit was small enough";
}
#endif

}  // namespace
