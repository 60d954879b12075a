// The intro on big screens and under a real window manager: full screen and scaled windows
// show the title picture enlarged by whole factors, exactly, whether the server or the
// converters enlarge it; the close button, a close request and another client destroying the
// window all end it quietly with status 0 and nothing left behind.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's None and Bool macros would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "assets/assets.h"
#include "tests/support/missing_tool.h"
#include "tests/support/present_watcher.h"
#include "tests/support/scratch_home.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_client.h"
#include "tests/support/xvfb.h"

namespace {

const std::string introDir = INTRO_DIR;

enum class Ending { wmctrlClose, closeRequest, destroyedByAnotherClient };

// A desktop: a server of its own, with or without a window manager on it.
struct Desktop {
    Desktop(XvfbScreen screen, bool serverScales, bool withWindowManager)
        : server(screen, serverScales ? std::vector<std::string>{}
                                      : std::vector<std::string>{"-extension", "RENDER"}) {
        if (server.running() && withWindowManager) {
            windowManager = std::make_unique<WindowManager>(server.display());
        }
    }
    bool ready(bool withWindowManager) const {
        return server.running() && (!withWindowManager || windowManager->running());
    }
    Xvfb server;
    std::unique_ptr<WindowManager> windowManager;
};

class IntroWindowTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { loaded = loadArchive((introDir + "/data.kvz").c_str()); }
    void SetUp() override {
        if (access((introDir + "/invitation").c_str(), X_OK) != 0 || !loaded) {
            SKIP_FOR_MISSING("the intro or its data has not been made in " << introDir);
        }
    }
    // Starts a desktop and the intro on it with these arguments, and finds its window.
    void startIntro(XvfbScreen screen, bool serverScales, bool withWindowManager,
                    const std::vector<std::string>& arguments) {
        desktop = std::make_unique<Desktop>(screen, serverScales, withWindowManager);
        ASSERT_TRUE(desktop->ready(withWindowManager));
        client = std::make_unique<XClient>(desktop->server.display());
        ASSERT_TRUE(client->connected());
        intro = std::make_unique<Running>(folder.start(
            introDir + "/invitation", desktop->server.display(), {}, introDir, arguments));
        window = client->findWindow(windowTitle);
        ASSERT_NE(window, 0u) << "no window titled \"" << windowTitle << "\" was mapped";
    }
    // Ends the intro as ending says and checks that it went quietly and completely.
    void endAndCheck(Ending ending) {
        const pid_t pid = intro->pid;
        client->watchDestruction(window);
        switch (ending) {
            case Ending::wmctrlClose:
                ASSERT_EQ(
                    runWmctrl(desktop->server.display(), {"-i", "-c", std::to_string(window)}), 0);
                break;
            case Ending::closeRequest:
                client->sendCloseRequest(window);
                break;
            case Ending::destroyedByAnotherClient:
                client->destroyWindow(window);
                break;
        }
        // That no closing sequence comes first is the timeline's own test, headless.
        EXPECT_EQ(intro->waitForEnd(20.0), 0);
        EXPECT_EQ(folder.printed(), "");
        // The intro's own attachments went with its process; the server's went with its
        // detaches, answered before it closed its connection, or else in its close-down.
        ASSERT_TRUE(client->waitForDestruction(window)) << "the window was never destroyed";
        EXPECT_TRUE(segmentModesOf(pid).empty()) << "a shared-memory segment was left behind";
    }
    static bool loaded;
    // In this order, so the intro ends before its server.
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<XClient> client;
    ScratchHome folder;
    std::unique_ptr<Running> intro;
    unsigned long window = 0;
};

bool IntroWindowTest::loaded = false;

struct EnlargedCase {
    const char* name;
    XvfbScreen screen;
    std::vector<std::string> arguments;
    bool withWindowManager;
    // The server enlarges the frame (RENDER); otherwise the server has no RENDER and the
    // converters do it.
    bool serverScales;
    int factor;
};

void PrintTo(const EnlargedCase& enlarged, std::ostream* out) {
    *out << enlarged.name;
}

class EnlargedTest : public IntroWindowTest, public testing::WithParamInterface<EnlargedCase> {};

TEST_P(EnlargedTest, ShowsTheTitlePictureEnlargedExactlyAndCentred) {
    const EnlargedCase& enlarged = GetParam();
    ASSERT_NO_FATAL_FAILURE(startIntro(enlarged.screen, enlarged.serverScales,
                                       enlarged.withWindowManager, enlarged.arguments));
    // Full screen covers the screen; a scaled window is its factor times the frame.
    const bool fullscreen = enlarged.arguments.front() == "-f";
    const XClient::Size size =
        fullscreen ? XClient::Size{enlarged.screen.width, enlarged.screen.height}
                   : XClient::Size{frameWidth * enlarged.factor, frameHeight * enlarged.factor};
    EXPECT_TRUE(client->waitForSize(window, size, 10.0))
        << "the window is " << client->size(window).width << " x " << client->size(window).height;

    const std::vector<Pixel> expected =
        scaledAndCentred(pictureOnScreen(titlePicture, enlarged.screen.depth), enlarged.factor,
                         size.width, size.height);
    EXPECT_TRUE(client->waitForPixels(window, expected, 20.0))
        << "the enlarged title picture never showed: "
        << describeDifference(client->windowPixels(window), expected, size.width);
    EXPECT_EQ(client->pointerHiddenOver(window), fullscreen);

    endAndCheck(enlarged.withWindowManager ? Ending::wmctrlClose : Ending::closeRequest);
}

// 1920 x 1080 and 1280 x 1024 both take factor 2: bars left and right, or above and below.
INSTANTIATE_TEST_SUITE_P(
    Screens, EnlargedTest,
    testing::Values(
        EnlargedCase{"FullHdManagedByServer", {1920, 1080}, {"-f"}, true, true, 2},
        EnlargedCase{"FullHdManagedConverted", {1920, 1080}, {"-f"}, true, false, 2},
        EnlargedCase{"FullHdByServer", {1920, 1080}, {"-f"}, false, true, 2},
        EnlargedCase{"FullHdConverted", {1920, 1080}, {"-f"}, false, false, 2},
        EnlargedCase{"SxgaManagedByServer", {1280, 1024}, {"-f"}, true, true, 2},
        EnlargedCase{"SxgaManagedConverted", {1280, 1024}, {"-f"}, true, false, 2},
        EnlargedCase{"SxgaByServer", {1280, 1024}, {"-f"}, false, true, 2},
        EnlargedCase{"SxgaConverted", {1280, 1024}, {"-f"}, false, false, 2},
        EnlargedCase{"ScaleThreeByServer", {1920, 1440}, {"--scale", "3"}, false, true, 3},
        EnlargedCase{"ScaleThreeConverted", {1920, 1440}, {"--scale", "3"}, false, false, 3},
        EnlargedCase{"ScaleThreeManagedAtDepth16", {2200, 1600, 16}, {"--scale=3"}, true, true, 3}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct ClampCase {
    const char* name;
    XvfbScreen screen;
    const char* scale;
    int factor;
};

void PrintTo(const ClampCase& clamp, std::ostream* out) {
    *out << clamp.name;
}

class ScaleClampTest : public IntroWindowTest, public testing::WithParamInterface<ClampCase> {};

// A factor the screen cannot hold opens the largest window it can, enlarged exactly, and says
// so in one line.
TEST_P(ScaleClampTest, OpensTheLargestWindowTheScreenHolds) {
    const ClampCase& clamp = GetParam();
    ASSERT_NO_FATAL_FAILURE(startIntro(clamp.screen, true, false, {"--scale", clamp.scale}));
    const XClient::Size size{frameWidth * clamp.factor, frameHeight * clamp.factor};
    EXPECT_TRUE(client->waitForSize(window, size, 10.0))
        << "the window is " << client->size(window).width << " x " << client->size(window).height;
    const std::vector<Pixel> expected =
        scaledAndCentred(pictureOnScreen(titlePicture, 24), clamp.factor, size.width, size.height);
    EXPECT_TRUE(client->waitForPixels(window, expected, 20.0))
        << describeDifference(client->windowPixels(window), expected, size.width);
    client->sendCloseRequest(window);
    EXPECT_EQ(intro->waitForEnd(20.0), 0);
    EXPECT_EQ(folder.printed(),
              "--scale " + std::string(clamp.scale) + " does not fit the " +
                  std::to_string(clamp.screen.width) + " x " + std::to_string(clamp.screen.height) +
                  " screen: the window opens at --scale " + std::to_string(clamp.factor) + ".\n");
}

INSTANTIATE_TEST_SUITE_P(Screens, ScaleClampTest,
                         testing::Values(ClampCase{"FullHdAskedThree", {1920, 1080}, "3", 2},
                                         ClampCase{"FullHdAskedEight", {1920, 1080}, "8", 2},
                                         ClampCase{"SvgaAskedTwo", {800, 600}, "2", 1}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct ResizeCase {
    const char* name;
    bool serverScales;
    XClient::Size resizedTo;
    int factor;
};

void PrintTo(const ResizeCase& resize, std::ostream* out) {
    *out << resize.name;
}

class ResizeTest : public IntroWindowTest, public testing::WithParamInterface<ResizeCase> {};

// Without a window manager the test resizes the full-screen window itself, as a window manager
// may; the closing picture, which stays for the sequence's last presentations, then shows
// enlarged and centred for the window's new size, with nothing of the old picture in the bars.
TEST_P(ResizeTest, FollowsTheWindowsRealSize) {
    const ResizeCase& resize = GetParam();
    ASSERT_NO_FATAL_FAILURE(startIntro(XvfbScreen{1920, 1080}, resize.serverScales, false, {"-f"}));
    const std::vector<Pixel> title =
        scaledAndCentred(pictureOnScreen(titlePicture, 24), 2, 1920, 1080);
    ASSERT_TRUE(client->waitForPixels(window, title, 20.0));

    XResizeWindow(client->display(), window, static_cast<unsigned>(resize.resizedTo.width),
                  static_cast<unsigned>(resize.resizedTo.height));
    ASSERT_TRUE(client->waitForSize(window, resize.resizedTo, 10.0));
    client->sendKey(window, XK_Escape);
    const std::vector<Pixel> closing =
        scaledAndCentred(pictureOnScreen(closingPicture, 24), resize.factor, resize.resizedTo.width,
                         resize.resizedTo.height);
    EXPECT_TRUE(client->waitForPixels(window, closing, 30.0))
        << "the closing picture never showed: "
        << describeDifference(client->windowPixels(window), closing, resize.resizedTo.width);
    EXPECT_EQ(intro->waitForEnd(30.0), 0);
    EXPECT_EQ(folder.printed(), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResizeTest,
                         testing::Values(ResizeCase{"SameFactorByServer", true, {1400, 1000}, 2},
                                         ResizeCase{"SameFactorConverted", false, {1400, 1000}, 2},
                                         ResizeCase{"SmallerFactorByServer", true, {1000, 800}, 1},
                                         ResizeCase{
                                             "SmallerFactorConverted", false, {1000, 800}, 1}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct EndingCase {
    const char* name;
    bool withWindowManager;
    Ending ending;
    std::vector<std::string> arguments;
};

void PrintTo(const EndingCase& endingCase, std::ostream* out) {
    *out << endingCase.name;
}

class EndingTest : public IntroWindowTest, public testing::WithParamInterface<EndingCase> {};

std::string utf8Property(Display* display, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count,
                           &remaining, &data) == Success &&
        data != nullptr) {
        value.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

// Named for task bars, and ended at once by whatever takes the window away: as the intro opens
// it with no option, in full screen (where the window's destruction comes as an event) and
// while the server enlarges the frame (where it comes as an error on the enlarging).
TEST_P(EndingTest, EndsAtOnceQuietlyWithStatusZero) {
    const EndingCase& endingCase = GetParam();
    ASSERT_NO_FATAL_FAILURE(startIntro(XvfbScreen{1280, 1024}, true, endingCase.withWindowManager,
                                       endingCase.arguments));
    // A few frames first, so the ending meets a running presentation: each goes out as a
    // pixmap presented or, where the server enlarges it, after a refresh the intro asked for.
    PresentWatcher watcher(desktop->server.display(), window);
    ASSERT_TRUE(watcher.watching());
    std::size_t completed = 0;
    while (completed < 3) {
        const std::size_t taken = watcher.take(1, 20.0).size();
        ASSERT_GT(taken, 0u) << "the intro stopped presenting after " << completed << " frames";
        completed += taken;
    }
    XClassHint classHint{};
    ASSERT_TRUE(XGetClassHint(client->display(), window, &classHint));
    EXPECT_STREQ(classHint.res_name, "invitation");
    EXPECT_STREQ(classHint.res_class, "Invitation");
    XFree(classHint.res_name);
    XFree(classHint.res_class);
    EXPECT_EQ(utf8Property(client->display(), window, "_NET_WM_NAME"), windowTitle);

    endAndCheck(endingCase.ending);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingTest,
    testing::Values(
        EndingCase{"CloseButtonOfTheWindowManager", true, Ending::wmctrlClose, {}},
        EndingCase{"CloseRequest", false, Ending::closeRequest, {}},
        EndingCase{"DestroyedByAnotherClient", false, Ending::destroyedByAnotherClient, {}},
        EndingCase{"DestroyedUnderAWindowManager", true, Ending::destroyedByAnotherClient, {}},
        EndingCase{"DestroyedInFullScreen", true, Ending::destroyedByAnotherClient, {"-f"}},
        EndingCase{"DestroyedWhileTheServerScales",
                   false,
                   Ending::destroyedByAnotherClient,
                   {"--scale", "2"}},
        EndingCase{"CloseButtonInFullScreen", true, Ending::wmctrlClose, {"--fullscreen"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
