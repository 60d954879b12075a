// How a run of invitation-capture ends: at its last frame after Escape or --until, and for
// each mistake or failure in one line with its status, also with a full standard output or
// too little memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tests/app/capture_support.h"

namespace {

namespace fs = std::filesystem;

// One command line run with its standard output lost. Unlike the other tables here, argv is the
// whole command with its program, because the cases run the intro and the release tool as well as
// the capture.
struct FullOutputCase {
    const char* name;
    // An argument that is exactly SHOT stands for the screenshot's path, which the test fills in
    // once it has a work folder.
    std::vector<std::string> argv;
    // The line's part when the run fails, or empty when it has nothing to print and succeeds.
    std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const FullOutputCase& c, std::ostream* out) {
    *out << c.name;
}

// TEST_P needs one class that is both the fixture, for folder() and capture(), and the source of
// GetParam().
class FullOutputTest : public CaptureTest, public ::testing::WithParamInterface<FullOutputCase> {};

// Standard output on a full device: a run with something to print there has lost it, so it
// fails in one line and an earlier screenshot of the name asked for is left as it was; the
// screenshot and the contact sheet print nothing, and are made as ever.
TEST_P(FullOutputTest, FailsWhereWhatItPrintsIsLost) {
    const FullOutputCase& c = GetParam();
    const fs::path shot = folder() / "shot.png";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // program starts. A failing run must leave these words, and a succeeding one must replace
    // them.
    std::ofstream(shot) << "an earlier screenshot";
    std::vector<std::string> argv;
    for (const std::string& arg : c.argv) {
        argv.push_back(arg == "SHOT" ? shot.string() : arg);
    }
    // /dev/full opens normally and refuses each write for lack of space, so the loss shows only
    // when the program writes or flushes. The child's output does not go to the out- file that
    // finish() reads, so result.out is empty here and is not checked.
    const Result result = run(argv, folder(), standardOutputTo("/dev/full"));
    if (c.message.empty()) {
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // The eight bytes are the PNG signature. The text planted above does not begin with them,
        // so this also proves that the file was replaced.
        EXPECT_EQ(readText(shot).compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    } else {
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Counting newlines holds the message to one line: a second line, or a missing final
        // newline, fails the test.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(readText(shot), "an earlier screenshot");
    }
    // Checked after success and failure alike: no file with .part in its name may stay behind. The
    // out- and err- files of start() are in this folder too, and do not match.
    for (const auto& entry : fs::directory_iterator(folder())) {
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
            << entry.path();
    }
}

// An empty message selects the success branch, so only commands that print nothing may have one.
// Those commands must also name SHOT, since that branch reads a PNG from there.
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

// The args follow the program, --data and --module that captureCommand() puts first, so a case
// lists only what decides its end.
struct EndCase {
    const char* name;
    std::vector<std::string> args;
    // The index expected on standard output, which is that of the last frame presented and not a
    // count of frames.
    long lastIndex;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureEndTest : public CaptureTest, public ::testing::WithParamInterface<EndCase> {};

// The program ends 300 presentations after the last Escape it has seen.
TEST_P(CaptureEndTest, PrintsTheLastPresentedFrame) {
    const Result result = capture(GetParam().args, folder());
    // This has to stop the test first: printedIndex() gives -1 for a failed run, which would hide
    // the program's own message.
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(printedIndex(result), GetParam().lastIndex);
}

// With Escape at 400 the end is 400 + 300 = 700. A second one at 650 comes before that and moves
// it to 950, while one at 701 comes too late. Holding 400-450 counts from the last, 450 + 300 =
// 750. With --until as well, the earlier end wins: 500 before 700, and 700 before 800.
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

// In the table, status 2 goes with a mistake in the options, and status 1 with data, an output
// file or a tool that fails the run.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    // Only a part of the line, searched for anywhere in stderr, so the wording around it may
    // change freely.
    std::string message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureErrorTest : public CaptureTest, public ::testing::WithParamInterface<ErrorCase> {};

// Each failure is one clear line on stderr, and nothing on stdout.
TEST_P(CaptureErrorTest, FailsWithOneLine) {
    // Built without captureCommand(), so that a case can leave out the data file or name a bad
    // one. Cases that must get past loading pass --data themselves.
    std::vector<std::string> args = {CAPTURE_PROGRAM};
    for (const std::string& arg : GetParam().args) {
        // Only a whole argument is replaced. The table is built before any test has a folder, so
        // it can't hold these paths itself.
        args.push_back(arg == "SHORT"    ? (folder() / "short.kvz").string()
                       : arg == "FOLDER" ? folder().string()
                                         : arg);
    }
    std::ofstream(folder() / "short.kvz") << "too short";
    // start() sets this PATH in the child before execvp, so the capture program must be given by a
    // path with a slash; a bare name would be looked up in the work folder and not found.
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

// The numbers sit just past their limits: 9223372036854775808 is one more than a 64-bit long
// holds, and frame 951 is one past the end that Escape at 650 gives, 650 + 300 = 950. In the cases
// with unseen characters each byte of the UTF-8 form is escaped, so U+202E is expected as
// \xE2\x80\xAE.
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

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That test is nested
// below because a preprocessor without __has_feature could not parse it in the same condition.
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
    // Guards against a test that proves nothing: if every limit were large enough, the loop would
    // check no failure at all.
    bool ranOut = false;
    // Nineteen limits, 16, 24 and so on to 160 MB, so that memory runs out at different points of
    // the program's work.
    for (rlim_t megabytes = 16; megabytes <= 160; megabytes += 8) {
        // The shift turns megabytes into bytes, 16 << 20 being 16777216. start() applies the limit
        // in the child just before execvp, so the test process itself keeps its memory.
        const Result result = capture({"--until", "5", "--frames", "0-5", "--format", "bgrx",
                                       "--out", (folder() / "frames").string()},
                                      folder(), memoryUpTo(megabytes << 20));
        if (result.status == 0) {
            continue;
        }
        // A run killed by a signal, as after an uncaught exception, has status -1 from finish()
        // and fails here.
        EXPECT_EQ(result.status, 1) << megabytes << " MB: " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // Another one-line failure with status 1 is accepted, but only this exact line counts as
        // having run out.
        ranOut |= result.err == "invitation-capture: out of memory\n";
    }
    EXPECT_TRUE(ranOut) << "no limit was small enough";
}
#endif

}  // namespace
