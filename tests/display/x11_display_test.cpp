// The X11 window under a real X server that each test starts for itself.
// GoogleTest comes before Xlib, whose macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "app/timeline.h"
#include "display/display.h"
#include "scene/scene.h"
#include "tests/support/missing_tool.h"
#include "tests/support/present_watcher.h"
#include "tests/support/x_client.h"
#include "tests/support/xvfb.h"

namespace {

const DisplaySettings introWindow{windowTitle, frameWidth, frameHeight};

const FrameDamage wholeFrame = [] {
    FrameDamage all;
    all.markAll();
    return all;
}();

std::vector<Pixel> patternFrame() {
    std::vector<Pixel> frame(framePixels);
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const std::uint32_t r = (x * 7 + y) & 0xFF;
            const std::uint32_t g = (y * 3 + x / 2) & 0xFF;
            const std::uint32_t b = (x ^ y) & 0xFF;
            frame[y * frameWidth + x] = r << 16 | g << 8 | b;
        }
    }
    frame[0] = 0xFF8040;
    frame[frameWidth - 1] = 0xFFFFFF;
    return frame;
}

// A server of its own with the intro's window open on it, unpaced, and a second client that
// has found the window.
struct WatchedWindow {
    explicit WatchedWindow(int depth = 24) : server(depth) {}
    Xvfb server;
    std::unique_ptr<XClient> observer;
    Window window = 0;
};

void openWatched(WatchedWindow& watched) {
    ASSERT_TRUE(watched.server.running());
    setenv("DISPLAY", watched.server.display().c_str(), 1);
    watched.observer = std::make_unique<XClient>(watched.server.display());
    ASSERT_TRUE(watched.observer->connected());
    setFramePacing(false);
    ASSERT_EQ(openWindow(introWindow), 1);
    watched.window = watched.observer->findWindow(windowTitle, 5.0);
    ASSERT_NE(watched.window, 0u) << "no window titled with the leading space kept";
}

class WindowDepthTest : public testing::TestWithParam<int> {};

TEST_P(WindowDepthTest, ShowsFramesExactlyAndLeavesNothingBehind) {
    WatchedWindow watched(GetParam());
    ASSERT_NO_FATAL_FAILURE(openWatched(watched));
    const XClient& observer = *watched.observer;
    const Window window = watched.window;

    SizeHints hints;
    ASSERT_TRUE(observer.normalHints(window, hints));
    EXPECT_EQ(hints.flags, PPosition | PMinSize | PMaxSize);
    EXPECT_EQ(hints.minWidth, frameWidth);
    EXPECT_EQ(hints.maxWidth, frameWidth);
    EXPECT_EQ(hints.minHeight, frameHeight);
    EXPECT_EQ(hints.maxHeight, frameHeight);

    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(observer.display(), window, &attributes));
    EXPECT_EQ(attributes.width, frameWidth);
    EXPECT_EQ(attributes.height, frameHeight);
    EXPECT_EQ(attributes.map_state, IsViewable);

    // Two images, each owner-only and already marked for removal while in use.
    EXPECT_EQ(segmentModesOf(getpid()), (std::vector<unsigned>{01600u, 01600u}));

    // The images take turns: the third frame is drawn into the first image again.
    std::vector<Pixel> inverted = patternFrame();
    for (Pixel& pixel : inverted) {
        pixel ^= 0xFFFFFF;
    }
    const std::vector<Pixel> frames[] = {patternFrame(), inverted, patternFrame()};
    for (const std::vector<Pixel>& frame : frames) {
        EXPECT_EQ(presentFrame(frame.data(), wholeFrame), PresentResult::nothing);
        const std::vector<Pixel> expected = narrowToDepth(frame, GetParam());
        EXPECT_TRUE(observer.waitForPixels(window, expected, 5.0))
            << describeDifference(observer.windowPixels(window), expected);
    }

    observer.watchDestruction(window);
    closeWindow();
    ASSERT_TRUE(observer.waitForDestruction(window, 5.0));
    EXPECT_EQ(observer.findWindow(windowTitle, 0.0), 0u);
    EXPECT_TRUE(segmentModesOf(getpid()).empty());
}

// Each frame sends only what its damage names, and the two images each convert what changed
// since they were last filled: after every frame of a run, some changing in a few rectangles
// anywhere, overlapping or not, and some not at all, the window shows exactly that frame.
TEST_P(WindowDepthTest, PartialPresentationsLeaveTheWindowEqualToTheFrame) {
    WatchedWindow watched(GetParam());
    ASSERT_NO_FATAL_FAILURE(openWatched(watched));
    const XClient& observer = *watched.observer;
    const Window window = watched.window;

    std::vector<Pixel> frame = patternFrame();
    presentFrame(frame.data(), wholeFrame);
    std::mt19937 random(static_cast<unsigned>(GetParam()));
    for (int i = 0; i < 16; ++i) {
        FrameDamage changed;
        for (int part = 0; part < i % 6; ++part) {
            const int left = static_cast<int>(random() % frameWidth);
            const int top = static_cast<int>(random() % frameHeight);
            const int right = std::min(frameWidth, left + 1 + static_cast<int>(random() % 200));
            const int bottom = std::min(frameHeight, top + 1 + static_cast<int>(random() % 120));
            const Pixel colour = random() & 0xFFFFFF;
            for (int y = top; y < bottom; ++y) {
                std::fill(frame.begin() + y * frameWidth + left,
                          frame.begin() + y * frameWidth + right, colour ^ y);
            }
            changed.mark(top, bottom, left, right);
        }
        EXPECT_EQ(presentFrame(frame.data(), changed), PresentResult::nothing);
        const std::vector<Pixel> expected = narrowToDepth(frame, GetParam());
        ASSERT_TRUE(observer.waitForPixels(window, expected, 5.0))
            << "frame " << i << ": " << describeDifference(observer.windowPixels(window), expected);
    }
    closeWindow();
}

INSTANTIATE_TEST_SUITE_P(Depths, WindowDepthTest, testing::Values(24, 16, 15),
                         [](const auto& testInfo) {
                             return "Depth" + std::to_string(testInfo.param);
                         });

// Frames that change nothing send nothing, so a part of the window that another window hid
// and showed again is sent whole with the frames after it.
TEST(WindowTest, UncoveredPartsAreShownAgainThoughNothingChanged) {
    WatchedWindow watched;
    ASSERT_NO_FATAL_FAILURE(openWatched(watched));
    const XClient& observer = *watched.observer;
    const Window window = watched.window;
    const std::vector<Pixel> frame = patternFrame();
    presentFrame(frame.data(), wholeFrame);
    ASSERT_TRUE(observer.waitForPixels(window, frame, 5.0));

    Display* display = observer.display();
    const Window cover =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 50, 300, 200, 0, 0, 0xFFFFFF);
    XMapRaised(display, cover);
    XSync(display, False);
    XDestroyWindow(display, cover);
    XSync(display, False);
    for (int i = 0; i < 4; ++i) {
        presentFrame(frame.data(), FrameDamage{});
    }
    EXPECT_TRUE(observer.waitForPixels(window, frame, 5.0))
        << describeDifference(observer.windowPixels(window), frame);
    closeWindow();
}

struct OpenFailure {
    const char* name;
    int depth;
    std::vector<std::string> serverArguments;
    // The server runs in an IPC namespace of its own and is reached over TCP on loopback,
    // which its own host list admits.
    bool separateIpc;
    // Whether openWindow gets as far as a window (which it then destroys).
    bool makesWindow;
};

void PrintTo(const OpenFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class OpenFailureTest : public testing::TestWithParam<OpenFailure> {};

TEST_P(OpenFailureTest, ReturnsZeroSilentlyAfterReleasingEverything) {
    const OpenFailure& failure = GetParam();
    std::vector<std::string> launcher;
    if (failure.separateIpc) {
        launcher = separateIpcLauncher();
        if (launcher.empty()) {
            SKIP_FOR_MISSING("this machine cannot start a server in its own IPC namespace");
        }
    }
    Xvfb server(failure.depth, failure.serverArguments, launcher);
    ASSERT_TRUE(server.running());
    const std::string name = (failure.separateIpc ? "127.0.0.1" : "") + server.display();
    setenv("DISPLAY", name.c_str(), 1);
    XClient observer(name);
    ASSERT_TRUE(observer.connected());
    observer.watchTopLevelWindows();

    // Xlib's default error handler would print here and end the process.
    const std::string errorPath = testing::TempDir() + "display_stderr_" + std::to_string(getpid());
    const int savedError = dup(STDERR_FILENO);
    const int errorFile = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(errorFile, STDERR_FILENO);
    const int result = openWindow(introWindow);
    dup2(savedError, STDERR_FILENO);
    close(errorFile);
    close(savedError);
    std::ifstream errorStream(errorPath);
    const std::string printed((std::istreambuf_iterator<char>(errorStream)),
                              std::istreambuf_iterator<char>());
    std::remove(errorPath.c_str());

    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(segmentModesOf(getpid()).empty());

    const XClient::Created made = observer.topLevelWindowsMade();
    EXPECT_EQ(made.created, failure.makesWindow ? 1 : 0);
    EXPECT_EQ(made.destroyed, made.created) << "a window was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OpenFailureTest,
    testing::Values(OpenFailure{"EightBitScreen", 8, {}, false, false},
                    OpenFailure{
                        "NoSharedMemoryExtension", 24, {"-extension", "MIT-SHM"}, false, false},
                    OpenFailure{"ServerCannotReachSegment", 24, {"-listen", "tcp"}, true, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(OpenWindowTest, NoServerReturnsZero) {
    setenv("DISPLAY", ":59999", 1);
    EXPECT_EQ(openWindow(introWindow), 0);
    unsetenv("DISPLAY");
    EXPECT_EQ(openWindow(introWindow), 0);
}

std::int64_t nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Without Present (the display told to act as on a server without it) the clock paces the
// frames: only lower bounds are checked, since a sleep may take longer than asked, never
// shorter; and the server is asked for no refresh at all.
TEST(FramePacingTest, WithoutRefreshesAtMostSixtyFramesASecondWithoutCatchingUp) {
    Xvfb server;
    ASSERT_TRUE(server.running());
    setenv("DISPLAY", server.display().c_str(), 1);
    setFramePacing(true);
    DisplaySettings settings = introWindow;
    settings.followRefresh = false;
    ASSERT_EQ(openWindow(settings), 1);
    XClient observer(server.display());
    PresentWatcher watcher(server.display(), observer.findWindow(windowTitle, 5.0));
    ASSERT_TRUE(watcher.watching());
    const std::vector<Pixel> frame(framePixels, 0);
    constexpr std::int64_t interval = 1'000'000'000LL / 60;

    const std::int64_t start = nowNanoseconds();
    for (int i = 0; i < 31; ++i) {
        presentFrame(frame.data(), wholeFrame);
    }
    EXPECT_GE(nowNanoseconds() - start, 30 * interval);

    // A late frame is shown at once, and the one after it still waits a whole interval. A dozen
    // of the server's refreshes make it late (they come on its clock, which the pacer shares),
    // and nothing the window had asked of Present would have come by then.
    EXPECT_TRUE(watcher.takeThroughRefreshes(12).empty());
    const std::int64_t late = nowNanoseconds();
    presentFrame(frame.data(), wholeFrame);
    presentFrame(frame.data(), wholeFrame);
    presentFrame(frame.data(), wholeFrame);
    EXPECT_GE(nowNanoseconds() - late, 2 * interval);
    // Anything the window had asked of Present would have come by three refreshes on.
    EXPECT_TRUE(watcher.takeThroughRefreshes(3).empty());
    closeWindow();
}

// Each frame's report: the refresh asked for, the one shown on, and how many frames had been
// handed over when it came.
struct Report {
    std::int64_t asked, shown;
    int handedOver;
};
std::vector<Report> reported;
int handedOver = 0;

void noteReport(const RefreshReport& report) {
    reported.push_back({report.asked, report.shown, handedOver});
}

// A server with the intro's data read and its window open paced at a scale, reporting each
// frame's refresh, and a second client watching the window and its presentations.
struct PacedWindow {
    explicit PacedWindow(int factor)
        : scale(factor), server(XvfbScreen{frameWidth * factor, frameHeight * factor, 24}) {}
    int scale;
    Xvfb server;
    std::unique_ptr<XClient> observer;
    Window window = 0;
    std::unique_ptr<PresentWatcher> watcher;
};

void openPaced(PacedWindow& paced) {
    ASSERT_TRUE(paced.server.running());
    setenv("DISPLAY", paced.server.display().c_str(), 1);
    ASSERT_EQ(
        startUp(
            {.archivePath = INTRO_DIR "/data.kvz", .modulePath = nullptr, .openDisplay = false}),
        StartUpResult::ready);
    reported.clear();
    handedOver = 0;
    setFramePacing(true);
    DisplaySettings settings = introWindow;
    settings.scale = paced.scale;
    settings.onRefresh = noteReport;
    ASSERT_EQ(openWindow(settings), 1);
    paced.observer = std::make_unique<XClient>(paced.server.display());
    paced.window = paced.observer->findWindow(windowTitle, 5.0);
    paced.watcher = std::make_unique<PresentWatcher>(paced.server.display(), paced.window);
    ASSERT_TRUE(paced.watcher->watching());
}

// Steps the timeline once and checks that the window comes to show the frame.
void stepAndSee(const PacedWindow& paced, int k) {
    ASSERT_EQ(stepTimeline(), std::nullopt);
    const int width = frameWidth * paced.scale;
    const std::vector<Pixel> expected = scaledAndCentred(
        narrowToDepth(std::vector<Pixel>(frameBuffer.begin(), frameBuffer.end()), 24), paced.scale,
        width, frameHeight * paced.scale);
    ASSERT_TRUE(paced.observer->waitForPixels(paced.window, expected, 5.0))
        << "frame " << k << ": "
        << describeDifference(paced.observer->windowPixels(paced.window), expected, width);
}

// Where the server has Present, each frame is handed over ahead of its refresh, asking for one
// after the refresh the frame before asked for, and goes out on it or later; what the display
// reports is what the server's own events tell another client. In the first part every frame
// is checked on the window as it goes out (the reads take their time, so the frames ask for the
// refresh to come); in the second the frames follow each other at once, and one is held back
// for six of the server's refreshes: it asks for a refresh yet to come, not one that passed while
// it waited. No time is checked, so a loaded machine cannot fail it.
TEST(RefreshPacingTest, EachFrameIsHandedOverAheadForARefreshAfterTheLastOnesAndGoesOutOnIt) {
    PacedWindow paced(1);
    ASSERT_NO_FATAL_FAILURE(openPaced(paced));

    constexpr int checked = 20;
    constexpr int frames = 50;
    constexpr int heldBack = 35;
    startTimeline();
    // What the watcher hears while the frame is held back is kept for the comparison below.
    std::vector<PresentWatcher::Completion> completions;
    for (int k = 0; k < frames; ++k) {
        if (k == heldBack) {
            completions = paced.watcher->takeThroughRefreshes(6);
        }
        if (k < checked) {
            ASSERT_NO_FATAL_FAILURE(stepAndSee(paced, k));
        } else {
            ASSERT_EQ(stepTimeline(), std::nullopt);
        }
        handedOver = k + 1;
        // Its own report comes with a later presentation, once it went out.
        EXPECT_LE(reported.size(), static_cast<std::size_t>(k)) << "frame " << k;
    }
    // Closing lets the frames handed over go out first.
    closeWindow();

    ASSERT_EQ(reported.size(), static_cast<std::size_t>(frames));
    // Both clients hear of the frames in the order they went out; a server that ran late may
    // put two out together, in either order, so the frames are taken in the order handed over.
    const std::vector<PresentWatcher::Completion> rest =
        paced.watcher->take(frames - completions.size(), 5.0);
    completions.insert(completions.end(), rest.begin(), rest.end());
    ASSERT_EQ(completions.size(), static_cast<std::size_t>(frames));
    std::vector<std::pair<std::uint32_t, Report>> byFrame;
    for (int k = 0; k < frames; ++k) {
        EXPECT_TRUE(completions[k].presentation);
        EXPECT_EQ(static_cast<std::int64_t>(completions[k].msc), reported[k].shown);
        byFrame.emplace_back(completions[k].serial, reported[k]);
    }
    std::sort(byFrame.begin(), byFrame.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (int k = 0; k < frames; ++k) {
        const Report& frame = byFrame[k].second;
        EXPECT_GE(frame.shown, frame.asked) << "frame " << k;
        EXPECT_GT(frame.handedOver, k) << "frame " << k;
        if (k > 0) {
            EXPECT_GT(frame.asked, byFrame[k - 1].second.asked) << "frame " << k;
        }
    }
    // Six refreshes passed while the frame was held back, two of which the frame before had
    // been handed over ahead for.
    EXPECT_GT(byFrame[heldBack].second.asked, byFrame[heldBack - 1].second.asked + 2);
}

// Where the server enlarges the frame it does so straight into the window, after the refresh
// the frame is due on: each frame of the timeline asks for the refresh after the one the frame
// before it went out on, whatever happened between (the reads here take their time, and one
// frame is held back for six of the server's refreshes), and the window still shows every frame
// exactly. The refreshes the display reports are those the server's own notifications name, as
// another client sees them.
TEST(RefreshPacingTest, EnlargedByTheServerEachFrameAsksForTheRefreshAfterTheOneTheLastWentOut) {
    PacedWindow paced(2);
    ASSERT_NO_FATAL_FAILURE(openPaced(paced));

    constexpr int frames = 40;
    constexpr int heldBack = 25;
    startTimeline();
    // What the watcher hears while the frame is held back is kept for the comparison below.
    std::vector<PresentWatcher::Completion> completions;
    for (int k = 0; k < frames; ++k) {
        if (k == heldBack) {
            completions = paced.watcher->takeThroughRefreshes(6);
        }
        ASSERT_NO_FATAL_FAILURE(stepAndSee(paced, k));
    }
    closeWindow();

    ASSERT_EQ(reported.size(), static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        const auto [asked, shown, unused] = reported[k];
        EXPECT_GE(shown, asked) << "frame " << k;
        if (k > 0) {
            EXPECT_EQ(asked, reported[k - 1].shown + 1) << "frame " << k;
        }
    }
    // Six refreshes passed while the frame was held back: it went out at once, late.
    EXPECT_GT(reported[heldBack].shown, reported[heldBack].asked + 4);

    const std::vector<PresentWatcher::Completion> rest =
        paced.watcher->take(frames - completions.size(), 5.0);
    completions.insert(completions.end(), rest.begin(), rest.end());
    ASSERT_EQ(completions.size(), static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        EXPECT_EQ(static_cast<std::int64_t>(completions[k].msc), reported[k].shown)
            << "frame " << k;
        if (k > 0) {
            EXPECT_GT(completions[k].serial, completions[k - 1].serial) << "frame " << k;
        }
    }
}

enum class Loss { windowDestroyed, serverKilled };

class DisplayGoneTest : public testing::TestWithParam<Loss> {};

TEST_P(DisplayGoneTest, IsReportedByEveryPresentationAfterIt) {
    Xvfb server;
    ASSERT_TRUE(server.running());
    setenv("DISPLAY", server.display().c_str(), 1);
    setFramePacing(false);
    ASSERT_EQ(openWindow(introWindow), 1);
    const std::vector<Pixel> frame(framePixels, 0x102030);
    EXPECT_EQ(presentFrame(frame.data(), wholeFrame), PresentResult::nothing);
    {
        XClient other(server.display());
        ASSERT_TRUE(other.connected());
        const Window window = other.findWindow(windowTitle, 5.0);
        ASSERT_NE(window, 0u);
        if (GetParam() == Loss::windowDestroyed) {
            XDestroyWindow(other.display(), window);
            XSync(other.display(), False);
        }
    }
    if (GetParam() == Loss::serverKilled) {
        kill(server.pid(), SIGKILL);
    }
    // The server's answer to a copy into the lost window comes with a later presentation.
    PresentResult seen = PresentResult::nothing;
    for (int i = 0; i < 100 && seen == PresentResult::nothing; ++i) {
        seen = presentFrame(frame.data(), wholeFrame);
    }
    const PresentResult expected =
        GetParam() == Loss::windowDestroyed ? PresentResult::windowDestroyed : PresentResult::lost;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(presentFrame(frame.data(), wholeFrame), expected);
    closeWindow();
    // The window's own detaches were answered before its connection closed; a killed server's
    // attachments go with its process, which may still be ending: its end is waited on,
    // leaving it to be reaped by its owner.
    if (GetParam() == Loss::serverKilled) {
        siginfo_t ended{};
        ASSERT_EQ(waitid(P_PID, static_cast<id_t>(server.pid()), &ended, WEXITED | WNOWAIT), 0);
    }
    EXPECT_TRUE(segmentModesOf(getpid()).empty());
}

INSTANTIATE_TEST_SUITE_P(Losses, DisplayGoneTest,
                         testing::Values(Loss::windowDestroyed, Loss::serverKilled),
                         [](const auto& testInfo) {
                             return std::string(testInfo.param == Loss::windowDestroyed
                                                    ? "WindowDestroyed"
                                                    : "ServerKilled");
                         });

enum class Sent { otherKey, shiftedKey, clientMessage, expose, escape, shiftedEscape, closeButton };

// What a presentation reported, and which one it was, counted from the first after the events
// were sent.
struct Seen {
    int presentation;
    PresentResult result;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
    *out << "{" << seen.presentation << ", " << static_cast<int>(seen.result) << "}";
}

struct InputCase {
    const char* name;
    std::vector<Sent> events;
    std::vector<Seen> seen;
};

void PrintTo(const InputCase& inputCase, std::ostream* out) {
    *out << inputCase.name;
}

class InputTest : public testing::TestWithParam<InputCase> {};

void sendEvent(const XClient& sender, Window window, Sent sent) {
    if (sent == Sent::closeButton) {
        sender.sendCloseRequest(window);
        return;
    }
    if (sent == Sent::expose) {
        XEvent event{};
        event.xexpose.type = Expose;
        event.xexpose.window = window;
        event.xexpose.width = 100;
        event.xexpose.height = 100;
        XSendEvent(sender.display(), window, False, ExposureMask, &event);
        return;
    }
    if (sent != Sent::clientMessage) {
        const bool isEscape = sent == Sent::escape || sent == Sent::shiftedEscape;
        sender.sendKey(window, isEscape ? XK_Escape : XK_a,
                       sent == Sent::shiftedKey || sent == Sent::shiftedEscape);
        return;
    }
    Display* display = sender.display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "TEST_NUDGE", False);
    event.xclient.format = 32;
    // No mask: the event goes to the client that made the window.
    XSendEvent(display, window, False, NoEventMask, &event);
}

// The presenting program runs in a child, which ends as the intro would: three frames after
// the last Escape, or at once on a close request.
namespace child {

const std::vector<Pixel> frame(framePixels, 0x204060);

[[noreturn]] void run(const std::string& display, int report, int ready, int go) {
    setenv("DISPLAY", display.c_str(), 1);
    setFramePacing(false);
    if (!openWindow(introWindow)) {
        _exit(2);
    }
    presentFrame(frame.data(), wholeFrame);
    char c = 'r';
    if (write(ready, &c, 1) != 1 || read(go, &c, 1) != 1) {
        _exit(5);
    }
    int closingLeft = -1;
    for (int presentation = 1; presentation <= 1000; ++presentation) {
        const PresentResult result = presentFrame(frame.data(), wholeFrame);
        if (result != PresentResult::nothing) {
            const Seen seen{presentation, result};
            if (write(report, &seen, sizeof seen) != sizeof seen) {
                _exit(4);
            }
        }
        if (result == PresentResult::escape) {
            closingLeft = 3;
        } else if (result == PresentResult::closeRequest || --closingLeft == 0) {
            closeWindow();
            _exit(0);
        }
    }
    _exit(3);
}

}  // namespace child

// Every event queued is taken at the next frame, however many came before the one that acts.
TEST_P(InputTest, ActsAtTheNextFrameWhateverIsQueued) {
    const InputCase& inputCase = GetParam();
    Xvfb server;
    ASSERT_TRUE(server.running());
    int report[2];
    int ready[2];
    int go[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        child::run(server.display(), report[1], ready[1], go[0]);
    }
    close(report[1]);
    close(ready[1]);
    close(go[0]);

    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child could not open its window";
    XClient sender(server.display());
    ASSERT_TRUE(sender.connected());
    const Window window = sender.findWindow(windowTitle, 5.0);
    ASSERT_NE(window, 0u);
    for (Sent sent : inputCase.events) {
        sendEvent(sender, window, sent);
    }
    XSync(sender.display(), False);
    ASSERT_EQ(write(go[1], &c, 1), 1);

    EXPECT_EQ(waitForExit(pid, 20.0), 0);
    std::vector<Seen> seen;
    Seen one{};
    while (read(report[0], &one, sizeof one) == sizeof one) {
        seen.push_back(one);
    }
    EXPECT_EQ(seen, inputCase.seen);
    close(report[0]);
    close(ready[0]);
    close(go[1]);
}

constexpr PresentResult escape = PresentResult::escape;
constexpr PresentResult closeRequest = PresentResult::closeRequest;

std::vector<Sent> repeated(Sent sent, int times, std::vector<Sent> tail) {
    std::vector<Sent> events(static_cast<std::size_t>(times), sent);
    events.insert(events.end(), tail.begin(), tail.end());
    return events;
}

INSTANTIATE_TEST_SUITE_P(
    Input, InputTest,
    testing::Values(
        InputCase{"Escape", {Sent::escape}, {{1, escape}}},
        InputCase{"EscapeWithShift", {Sent::shiftedEscape}, {{1, escape}}},
        InputCase{"ThreeKeysAhead",
                  {Sent::otherKey, Sent::shiftedKey, Sent::otherKey, Sent::escape},
                  {{1, escape}}},
        InputCase{"OtherEventAhead", {Sent::clientMessage, Sent::escape}, {{1, escape}}},
        InputCase{"TwoEscapesAtOnce", {Sent::escape, Sent::escape}, {{1, escape}}},
        InputCase{"CloseButton", {Sent::otherKey, Sent::closeButton}, {{1, closeRequest}}},
        // The close button outranks an Escape taken at the same frame.
        InputCase{"CloseButtonAfterEscape", {Sent::escape, Sent::closeButton}, {{1, closeRequest}}},
        InputCase{
            "ThousandsOfKeysAhead", repeated(Sent::otherKey, 3000, {Sent::escape}), {{1, escape}}},
        InputCase{"ThousandsOfExposuresAhead",
                  repeated(Sent::expose, 1800, {Sent::closeButton}),
                  {{1, closeRequest}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Two frames of one colour each, presented as fast as they can be while a second client reads
// the window back over and over, which keeps the server busy between the presenter's
// requests: every picture read is one whole frame, never part of one and part of the other.
TEST(TearTest, EveryReadOfTheWindowShowsOneWholeFrame) {
    Xvfb server;
    ASSERT_TRUE(server.running());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    constexpr Pixel colours[] = {0xFF0000, 0x0000FF};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(ready[0]);
        setenv("DISPLAY", server.display().c_str(), 1);
        setFramePacing(false);
        if (!openWindow(introWindow)) {
            _exit(2);
        }
        const std::vector<Pixel> frames[] = {std::vector<Pixel>(framePixels, colours[0]),
                                             std::vector<Pixel>(framePixels, colours[1])};
        presentFrame(frames[0].data(), wholeFrame);
        const char c = 'r';
        if (write(ready[1], &c, 1) != 1) {
            _exit(5);
        }
        for (long i = 1;; ++i) {
            presentFrame(frames[i % 2].data(), wholeFrame);
        }
    }
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child could not open its window";
    close(ready[0]);
    XClient reader(server.display());
    ASSERT_TRUE(reader.connected());
    const Window window = reader.findWindow(windowTitle, 5.0);
    ASSERT_NE(window, 0u);

    int seen[2] = {0, 0};
    for (int grab = 0; grab < 300; ++grab) {
        const std::vector<Pixel> shown = reader.windowPixels(window);
        ASSERT_EQ(shown.size(), framePixels);
        const int which = shown[0] == colours[0] ? 0 : 1;
        const std::vector<Pixel> whole(framePixels, colours[which]);
        ASSERT_TRUE(shown == whole) << "read " << grab << ": " << describeDifference(shown, whole);
        ++seen[which];
    }
    kill(pid, SIGTERM);
    EXPECT_EQ(waitForExit(pid, 10.0), 128 + SIGTERM);
    // Both frames were shown: the reads saw the presenter at work.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

// The intro itself, on displays it cannot use: it ends with status 1.
struct ProgramCase {
    const char* name;
    // 0: no DISPLAY at all; -1: a DISPLAY naming no server; otherwise the screen's depth.
    int depth;
    std::vector<std::string> serverArguments;
};

void PrintTo(const ProgramCase& programCase, std::ostream* out) {
    *out << programCase.name;
}

class ProgramTest : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramTest, EndsWithStatusOne) {
    const std::string directory = INTRO_DIR;
    if (access((directory + "/invitation").c_str(), X_OK) != 0 ||
        access((directory + "/data.kvz").c_str(), R_OK) != 0) {
        SKIP_FOR_MISSING("the intro or its data has not been made in " << directory);
    }
    const ProgramCase& programCase = GetParam();
    std::unique_ptr<Xvfb> server;
    std::string display;
    if (programCase.depth == -1) {
        display = ":59999";
    } else if (programCase.depth > 0) {
        server = std::make_unique<Xvfb>(programCase.depth, programCase.serverArguments);
        ASSERT_TRUE(server->running());
        display = server->display();
    }
    const pid_t pid = startProgram(directory + "/invitation", directory, display);
    EXPECT_EQ(waitForExit(pid, 20.0), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, ProgramTest,
    testing::Values(ProgramCase{"NoDisplay", 0, {}}, ProgramCase{"NoServer", -1, {}},
                    ProgramCase{"EightBitScreen", 8, {}},
                    ProgramCase{"NoSharedMemoryExtension", 24, {"-extension", "MIT-SHM"}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
