// The intro itself under a private X server: its window, the title and closing pictures in the
// exact colours each screen depth shows, its end on Escape, and its files read from the
// working folder or, when that has none, from beside the program.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's None and Bool macros would break its headers.
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "assets/assets.h"
#include "tests/support/missing_tool.h"
#include "tests/support/scratch_home.h"
#include "tests/support/x_client.h"
#include "tests/support/xvfb.h"

namespace {

const std::string introDir = INTRO_DIR;

class IntroTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { loaded = loadArchive((introDir + "/data.kvz").c_str()); }
    void SetUp() override {
        if (access((introDir + "/invitation").c_str(), X_OK) != 0 || !loaded) {
            SKIP_FOR_MISSING("the intro or its data has not been made in " << introDir);
        }
    }
    static bool loaded;
};

bool IntroTest::loaded = false;

struct IntroRun {
    const char* name;
    int depth;
    bool shiftHeld;  // Escape is typed with Shift held
    // None of them changes what is shown.
    std::vector<std::string> arguments;
    enum { buildFolder, folderOfCopies, emptyFolder } workingFolder;
};

void PrintTo(const IntroRun& run, std::ostream* out) {
    *out << run.name;
}

class IntroRunTest : public IntroTest, public testing::WithParamInterface<IntroRun> {};

// The picture checks poll, since the intro runs at its own pace: the title picture shows
// unchanged from the reveal's frame 127 until the curtain opens, the closing picture fills
// the window for the closing sequence's last 179 presentations.
TEST_P(IntroRunTest, ShowsTitleAndClosingPicturesExactlyAndEndsOnEscape) {
    const IntroRun& run = GetParam();
    Xvfb server(run.depth);
    ASSERT_TRUE(server.running());
    XClient client(server.display());
    ASSERT_TRUE(client.connected());
    ASSERT_EQ(client.depth(), run.depth);

    ScratchHome folder;
    if (run.workingFolder == IntroRun::folderOfCopies) {
        folder.copyIn(introDir + "/data.kvz");
        folder.copyIn(introDir + "/module.xm");
    }
    Running intro(folder.start(
        introDir + "/invitation", server.display(), {},
        run.workingFolder == IntroRun::buildFolder ? introDir : folder.path(), run.arguments));

    const unsigned long window = client.findWindow(windowTitle);
    ASSERT_NE(window, 0u) << "no window titled \"" << windowTitle << "\" was mapped";
    SizeHints hints;
    ASSERT_TRUE(client.normalHints(window, hints));
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(hints.minWidth, frameWidth);
    EXPECT_EQ(hints.maxWidth, frameWidth);
    EXPECT_EQ(hints.minHeight, frameHeight);
    EXPECT_EQ(hints.maxHeight, frameHeight);

    const std::vector<Pixel> title = pictureOnScreen(titlePicture, run.depth);
    const std::vector<Pixel> closing = pictureOnScreen(closingPicture, run.depth);
    ASSERT_TRUE(title != closing) << "the two pictures must differ for the checks to mean much";
    EXPECT_TRUE(client.waitForPixels(window, title, 20.0))
        << "the title picture never showed: "
        << describeDifference(client.windowPixels(window), title);

    client.sendKey(window, XK_Escape, run.shiftHeld);
    EXPECT_TRUE(client.waitForPixels(window, closing, 30.0))
        << "the closing picture never showed: "
        << describeDifference(client.windowPixels(window), closing);
    EXPECT_EQ(intro.waitForEnd(30.0), 0);
    EXPECT_EQ(folder.printed(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Screens, IntroRunTest,
    testing::Values(
        IntroRun{"Depth24", 24, false, {}, IntroRun::buildFolder},
        IntroRun{"Depth16ShiftAndScaleOne", 16, true, {"--scale", "1"}, IntroRun::buildFolder},
        IntroRun{"Depth15FromCopies", 15, false, {}, IntroRun::folderOfCopies},
        IntroRun{"Depth24FromAnotherFolder", 24, false, {}, IntroRun::emptyFolder}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct BrokenData {
    const char* name;
    // Puts what stands for data.kvz into the working folder.
    void (*make)(const std::string& folder);
    // The message names the file beside the program, where the data belongs, when the working
    // folder has none.
    bool readFromProgramFolder;
};

void PrintTo(const BrokenData& broken, std::ostream* out) {
    *out << broken.name;
}

class BrokenDataTest : public IntroTest, public testing::WithParamInterface<BrokenData> {};

// Runs the intro under a server of its own until it ends, which must be before any window
// opens; its exit status.
int endsWithoutWindow(const ScratchHome& folder, const std::string& program,
                      const std::string& workingFolder = {},
                      const std::vector<std::string>& arguments = {}) {
    Xvfb server;
    EXPECT_TRUE(server.running());
    XClient client(server.display());
    EXPECT_TRUE(client.connected());
    if (!client.connected()) {
        return -1;
    }
    client.watchTopLevelWindows();
    Running intro(folder.start(program, server.display(), {}, workingFolder, arguments));
    const int status = intro.waitForEnd(20.0);
    EXPECT_EQ(client.topLevelWindowsMade().created, 0);
    return status;
}

TEST_P(BrokenDataTest, SaysSoAndEndsBeforeAnyWindowOpens) {
    // A copy of the program in a folder of its own, so that nothing beside it stands in for
    // what the working folder lacks.
    ScratchHome folder;
    const std::string programFolder = folder.path() + "/program";
    std::filesystem::create_directory(programFolder);
    std::filesystem::copy_file(introDir + "/invitation", programFolder + "/invitation");
    folder.copyIn(introDir + "/module.xm");
    GetParam().make(folder.path());

    const int status = endsWithoutWindow(folder, programFolder + "/invitation");
    EXPECT_GT(status, 0) << "it ended with status 0 or did not end";
    EXPECT_LT(status, 128) << "it was killed by signal " << status - 128;
    EXPECT_EQ(folder.printed(),
              "Error reading data, get a fresh copy. (" +
                  (GetParam().readFromProgramFolder ? programFolder : folder.path()) +
                  "/data.kvz)\n");
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BrokenDataTest,
    testing::Values(BrokenData{"Missing", [](const std::string&) {}, true},
                    BrokenData{"Directory",
                               [](const std::string& folder) {
                                   std::filesystem::create_directory(folder + "/data.kvz");
                               },
                               false},
                    // Nobody writes to it, so reading it as a file would wait for ever.
                    BrokenData{"FifoNobodyWrites",
                               [](const std::string& folder) {
                                   ASSERT_EQ(mkfifo((folder + "/data.kvz").c_str(), 0600), 0);
                               },
                               false},
                    BrokenData{"OneByteShort",
                               [](const std::string& folder) {
                                   const std::string data = readFile(introDir + "/data.kvz");
                                   std::ofstream(folder + "/data.kvz", std::ios::binary)
                                       << data.substr(0, data.size() - 1);
                               },
                               false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct OptionRun {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // The start of what it prints, standard output and error together.
    std::string printedStart;
};

void PrintTo(const OptionRun& run, std::ostream* out) {
    *out << run.name;
}

class OptionRunTest : public IntroTest, public testing::WithParamInterface<OptionRun> {};

// Help and mistakes end the intro before it loads anything or opens a window; a mistake is
// one line.
TEST_P(OptionRunTest, EndsAtOnceWithItsStatusAndWords) {
    const OptionRun& run = GetParam();
    ScratchHome folder;
    EXPECT_EQ(endsWithoutWindow(folder, introDir + "/invitation", introDir, run.arguments),
              run.status);
    const std::string printed = folder.printed();
    EXPECT_TRUE(printed.starts_with(run.printedStart)) << printed;
    if (run.status != 0) {
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "not one line: " << printed;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionRunTest,
    testing::Values(OptionRun{"Help", {"--help"}, 0, "usage: invitation [--fullscreen"},
                    OptionRun{"UnknownOption", {"-x"}, 2, "invitation: unknown option -x"},
                    OptionRun{"StrayArgument", {"junk"}, 2, "invitation: unexpected argument"},
                    OptionRun{"ScaleOutOfRange", {"--scale", "9"}, 2, "invitation: --scale"},
                    OptionRun{"ScaleNotANumber", {"--scale", "two"}, 2, "invitation: --scale"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
