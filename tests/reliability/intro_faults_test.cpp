// The intro itself under servers, devices, data and input that go wrong: it ends when it
// should, with the status it should, without a crash, a hang, a leftover segment or a message
// beyond the one line that names a missing sound device.
// GoogleTest comes before Xlib, whose macros (None, Status, Bool) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.h"
#include "tests/support/missing_tool.h"
#include "tests/support/present_watcher.h"
#include "tests/support/scratch_home.h"
#include "tests/support/x_client.h"
#include "tests/support/xvfb.h"

namespace {

const std::string introDir = INTRO_DIR;

// A scratch HOME holding a private copy of the intro with its data, which runs there.
class IntroFolder : public ScratchHome {
  public:
    explicit IntroFolder(const std::string& asoundrc = nullSoundDevice) : ScratchHome(asoundrc) {
        for (const char* name : {"invitation", "data.kvz", "module.xm"}) {
            copyIn(introDir + "/" + name);
        }
    }
    pid_t start(const std::string& display) const {
        return ScratchHome::start(path() + "/invitation", display);
    }
};

bool introPresent() {
    if (access((introDir + "/invitation").c_str(), X_OK) == 0 &&
        access((introDir + "/data.kvz").c_str(), R_OK) == 0 &&
        access((introDir + "/module.xm").c_str(), R_OK) == 0) {
        return true;
    }
    return false;
}

#define REQUIRE_INTRO()                                                              \
    if (!introPresent()) {                                                           \
        SKIP_FOR_MISSING("the intro or its data has not been made in " << introDir); \
    }

enum class Sent { escape, otherKey, clientMessage, expose, closeButton };

// One bare event, not waited for: a flood must queue far faster than XClient::sendKey, which
// also sends the release and waits for the server, would let it.
void send(Display* display, Window window, Sent sent) {
    XEvent event{};
    if (sent == Sent::clientMessage || sent == Sent::closeButton) {
        const bool close = sent == Sent::closeButton;
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type =
            XInternAtom(display, close ? "WM_PROTOCOLS" : "RELIABILITY_NUDGE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            close ? static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False)) : 0;
        XSendEvent(display, window, False, NoEventMask, &event);
        return;
    }
    if (sent == Sent::expose) {
        event.xexpose.type = Expose;
        event.xexpose.window = window;
        event.xexpose.width = frameWidth;
        event.xexpose.height = frameHeight;
        XSendEvent(display, window, False, ExposureMask, &event);
        return;
    }
    event.xkey.type = KeyPress;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, sent == Sent::escape ? XK_Escape : XK_space);
    XSendEvent(display, window, False, KeyPressMask, &event);
}

// The last frame serial among presentations, 0 when there is none.
std::uint32_t lastPresentation(const std::vector<PresentWatcher::Completion>& completions) {
    std::uint32_t last = 0;
    for (const PresentWatcher::Completion& completion : completions) {
        if (completion.presentation) {
            last = std::max(last, completion.serial);
        }
    }
    return last;
}

// Waits until a frame has been presented (refresh notifications alone are passed over) and
// gives the latest serial then seen; 0 when none came within the hang guard.
std::uint32_t firstPresentation(PresentWatcher& watcher) {
    std::uint32_t presented = 0;
    std::vector<PresentWatcher::Completion> taken;
    while (presented == 0 && !(taken = watcher.take(1, 10.0)).empty()) {
        presented = lastPresentation(taken);
    }
    return presented;
}

TEST(IntroFaults, KilledLeavesNoSegmentAndItsSegmentsAreOwnerOnly) {
    REQUIRE_INTRO();
    Xvfb server;
    ASSERT_TRUE(server.running());
    IntroFolder folder;
    XClient observer(server.display());
    ASSERT_TRUE(observer.connected());
    const pid_t pid = folder.start(server.display());
    const Window window = observer.waitForWindow(windowTitle, pid);
    ASSERT_NE(window, 0u);

    // Both images the intro presents in turn are made and shared before its first frame, so
    // both segments are there once a presentation has completed.
    PresentWatcher watcher(server.display(), window);
    ASSERT_TRUE(watcher.watching());
    const std::uint32_t first = firstPresentation(watcher);
    ASSERT_GT(first, 0u) << "no frame was presented";
    const std::vector<unsigned> modes = segmentModesOf(pid);
    ASSERT_EQ(modes.size(), 2u);
    for (const unsigned mode : modes) {
        EXPECT_EQ(mode & 0777, 0600u) << std::oct << mode;
    }

    // The intro's own attachments go with its process. Once the server sees the connection
    // close it frees all of the client's resources in one go (the window, the pixmaps made
    // from the segments, its attachments of them), and with its detach the segments, marked
    // for removal, are gone.
    observer.watchDestruction(window);
    kill(pid, SIGKILL);
    EXPECT_EQ(waitForExit(pid, 10.0), 128 + SIGKILL);
    ASSERT_TRUE(observer.waitForDestruction(window, 10.0));
    EXPECT_TRUE(segmentModesOf(pid).empty());
}

// The device that cannot be opened; the intro's line for it follows below.
const char* const missingDevice =
    "pcm.!default { type hw card 97 device 0 }\nctl.!default { type hw card 97 }\n";

struct DisplayCase {
    const char* name;
    // 0: no DISPLAY at all; -1: a DISPLAY naming no server; otherwise the screen's depth.
    int depth;
    std::vector<std::string> serverArguments;
    // The server runs in an IPC namespace of its own and is reached over TCP on loopback,
    // which its own host list admits; it accepts the attach request but cannot see the segment.
    bool separateIpc;
    // The intro's own arguments.
    std::vector<std::string> arguments = {};
    // No sound device either: the line saying the intro plays on silently would be false.
    bool noSoundDevice = false;
};

void PrintTo(const DisplayCase& displayCase, std::ostream* out) {
    *out << displayCase.name;
}

class IntroDisplayTest : public testing::TestWithParam<DisplayCase> {};

// Xlib's default handlers would print; the intro must say nothing and leave nothing.
TEST_P(IntroDisplayTest, EndsWithStatusOneSilently) {
    REQUIRE_INTRO();
    const DisplayCase& displayCase = GetParam();
    std::vector<std::string> launcher;
    if (displayCase.separateIpc) {
        launcher = separateIpcLauncher();
        if (launcher.empty()) {
            SKIP_FOR_MISSING("this machine cannot start a server in its own IPC namespace");
        }
    }
    std::unique_ptr<Xvfb> server;
    std::string display;
    if (displayCase.depth == -1) {
        display = ":59998";
    } else if (displayCase.depth > 0) {
        server = std::make_unique<Xvfb>(displayCase.depth, displayCase.serverArguments, launcher);
        ASSERT_TRUE(server->running());
        display = (displayCase.separateIpc ? "127.0.0.1" : "") + server->display();
    }
    IntroFolder folder(displayCase.noSoundDevice ? missingDevice : nullSoundDevice);
    const pid_t pid = folder.ScratchHome::start(folder.path() + "/invitation", display, {}, {},
                                                displayCase.arguments);
    EXPECT_EQ(waitForExit(pid, 20.0), 1);
    EXPECT_EQ(folder.printed(), "");
    EXPECT_TRUE(segmentModesOf(pid).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Displays, IntroDisplayTest,
    testing::Values(
        DisplayCase{"NoDisplay", 0, {}, false}, DisplayCase{"NoServer", -1, {}, false},
        DisplayCase{"EightBitScreen", 8, {}, false},
        DisplayCase{"NoSharedMemoryExtension", 24, {"-extension", "MIT-SHM"}, false},

        DisplayCase{"ServerCannotReachSegment", 24, {"-listen", "tcp"}, true},
        // Not even the line for a window too large for the screen.
        DisplayCase{"ServerCannotReachSegmentOfAScaledWindow",
                    24,
                    {"-listen", "tcp"},
                    true,
                    {"--scale", "2"}},
        DisplayCase{"NoDisplayNorSoundDevice", 0, {}, false, {}, true},
        DisplayCase{"EightBitScreenAndNoSoundDevice", 8, {}, false, {}, true},
        DisplayCase{"ThirtyBitScreenAndNoSoundDevice", 30, {}, false, {}, true},
        DisplayCase{
            "NoSharedMemoryNorSoundDevice", 24, {"-extension", "MIT-SHM"}, false, {}, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(IntroFaults, ServerThatGoesAwayEndsTheIntro) {
    REQUIRE_INTRO();
    Xvfb server;
    ASSERT_TRUE(server.running());
    IntroFolder folder;
    pid_t pid = -1;
    {
        XClient observer(server.display());
        ASSERT_TRUE(observer.connected());
        pid = folder.start(server.display());
        ASSERT_NE(observer.findWindow(windowTitle), 0u);
    }
    // The Xvfb object still reaps the server when it goes out of scope.
    kill(server.pid(), SIGKILL);
    const int status = waitForExit(pid, 20.0);
    EXPECT_EQ(status, 1) << "-1: the intro did not end; 0: as if Escape had been pressed; "
                            "128 and more: by a signal";
    // Its own line, not Xlib's message about the broken connection.
    EXPECT_EQ(folder.printed(), "The X display went away.\n");
}

// The window manager's close button ends the intro as a normal end; that it ends at the frame
// that sees it is the display test's and the timeline test's to show.
TEST(IntroFaults, CloseButtonEndsTheIntroWithStatusZero) {
    REQUIRE_INTRO();
    Xvfb server;
    ASSERT_TRUE(server.running());
    IntroFolder folder;
    XClient client(server.display());
    ASSERT_TRUE(client.connected());
    const pid_t pid = folder.start(server.display());
    const Window window = client.findWindow(windowTitle);
    ASSERT_NE(window, 0u);
    client.sendCloseRequest(window);
    EXPECT_EQ(waitForExit(pid, 20.0), 0);
}

// Run as nobody, since the owner of a mode-000 file that is root still reads it.
TEST(IntroFaults, UnreadableArchiveEndsWithStatusOneAndItsMessage) {
    REQUIRE_INTRO();
    constexpr uid_t nobody = 65534;
    if (getuid() != 0 && access((introDir + "/data.kvz").c_str(), R_OK) != 0) {
        SKIP_FOR_MISSING("cannot make an unreadable copy of the archive");
    }
    IntroFolder folder;
    // Nobody must reach the folder and run the copy, and only the archive is barred.
    chmod(folder.path().c_str(), 0755);
    chmod((folder.path() + "/data.kvz").c_str(), 0000);
    const int printed = open(folder.printedPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(printed, 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(printed, STDOUT_FILENO);
        dup2(printed, STDERR_FILENO);
        if (chdir(folder.path().c_str()) != 0) {
            _exit(126);
        }
        if (getuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            _exit(125);
        }
        unsetenv("DISPLAY");
        execl("./invitation", "./invitation", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(printed);
    EXPECT_EQ(waitForExit(pid, 20.0), 1);
    EXPECT_EQ(folder.printed(),
              "Error reading data, get a fresh copy. (" + folder.path() + "/data.kvz)\n");
}

struct InputCase {
    const char* name;
    // Sent in this order as fast as the connection takes them, far faster than frames.
    std::vector<Sent> events;
    // The presentations from the last one shown when the flood was sent to the intro's end:
    // the closing sequence's 300 after an Escape, none after the close button.
    int presentationsToTheEnd;
};

void PrintTo(const InputCase& inputCase, std::ostream* out) {
    *out << inputCase.name;
}

std::vector<Sent> repeated(std::vector<Sent> pattern, int times, std::vector<Sent> tail = {}) {
    std::vector<Sent> events;
    for (int i = 0; i < times; ++i) {
        events.insert(events.end(), pattern.begin(), pattern.end());
    }
    events.insert(events.end(), tail.begin(), tail.end());
    return events;
}

class IntroInputTest : public testing::TestWithParam<InputCase> {};

// Every event queued is taken at the next frame, so Escape and the close button act there
// whatever came before them: counted in the intro's presentations, which a second client sees
// through Present, the end comes as many after the flood as an Escape or a close alone would
// put it. The stack is limited so that a closing sequence nested once for each Escape would
// overflow it.
TEST_P(IntroInputTest, ActsAtTheNextFrameWhateverIsQueued) {
    REQUIRE_INTRO();
    const InputCase& inputCase = GetParam();
    Xvfb server;
    ASSERT_TRUE(server.running());
    IntroFolder folder;
    XClient sender(server.display());
    ASSERT_TRUE(sender.connected());

    rlimit saved{};
    getrlimit(RLIMIT_STACK, &saved);
    rlimit small = saved;
    small.rlim_cur = 192 * 1024;
    setrlimit(RLIMIT_STACK, &small);
    const pid_t pid = folder.start(server.display());
    setrlimit(RLIMIT_STACK, &saved);

    const Window window = sender.findWindow(windowTitle);
    ASSERT_NE(window, 0u);
    PresentWatcher watcher(server.display(), window);
    ASSERT_TRUE(watcher.watching());
    // The first frames are presented; a guard only, as the intro presents a frame a refresh.
    const std::uint32_t first = firstPresentation(watcher);
    ASSERT_GT(first, 0u) << "no frame was presented";
    for (Sent event : inputCase.events) {
        send(sender.display(), window, event);
    }
    XSync(sender.display(), False);
    const std::uint32_t sent = std::max(first, lastPresentation(watcher.takeAll()));

    EXPECT_EQ(waitForExit(pid, 60.0), 0);
    const std::uint32_t last = lastPresentation(watcher.takeAll());
    ASSERT_GE(last, sent);
    // One frame may have been on its way when the flood was sent, and one more taken it.
    const int presentations = static_cast<int>(last - sent);
    EXPECT_GE(presentations, inputCase.presentationsToTheEnd - 2);
    EXPECT_LE(presentations, inputCase.presentationsToTheEnd + 3);
    EXPECT_EQ(folder.printed(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Floods, IntroInputTest,
    testing::Values(InputCase{"EscapeHeldDown", repeated({Sent::escape}, 1500), 300},
                    InputCase{"OtherKeysAndEventsThenEscape",
                              repeated({Sent::otherKey, Sent::clientMessage}, 400, {Sent::escape}),
                              300},
                    InputCase{"ThousandsOfKeysThenEscape",
                              repeated({Sent::otherKey}, 3000, {Sent::escape}), 300},
                    InputCase{"ThousandsOfExposuresThenTheCloseButton",
                              repeated({Sent::expose}, 1800, {Sent::closeButton}), 0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

const char* const missingDeviceLine =
    "No sound device: ALSA's default output cannot be opened (Invalid argument); the intro "
    "plays on silently.\n";

// The line for a window the screen cannot hold, printed once the display is open.
const char* const scaleLine =
    "--scale 2 does not fit the 640 x 480 screen: the window opens at --scale 1.\n";

struct ClosedCase {
    const char* name;
    int descriptor;  // closed when the intro starts
    // Whether it has lines to print: the sound device is missing, and the window asked for
    // does not fit the screen.
    bool warnings;
};

void PrintTo(const ClosedCase& closedCase, std::ostream* out) {
    *out << closedCase.name;
}

class IntroClosedStreamTest : public testing::TestWithParam<ClosedCase> {};

// Started with a standard stream closed, as a launcher or `2>&-` may do, the intro still
// shows its window and ends on Escape; the lines it had to print go where its streams go.
TEST_P(IntroClosedStreamTest, ShowsItsWindowAndEndsOnEscape) {
    REQUIRE_INTRO();
    const ClosedCase& closedCase = GetParam();
    Xvfb server;
    ASSERT_TRUE(server.running());
    IntroFolder folder(closedCase.warnings ? missingDevice : nullSoundDevice);
    XClient observer(server.display());
    ASSERT_TRUE(observer.connected());
    const std::string close = "exec \"$0\" \"$@\" " + std::to_string(closedCase.descriptor) + ">&-";
    std::vector<std::string> arguments = {"-c", close, folder.path() + "/invitation"};
    if (closedCase.warnings) {
        arguments.insert(arguments.end(), {"--scale", "2"});
    }
    Running intro(folder.ScratchHome::start("/bin/sh", server.display(), {}, {}, arguments));
    const Window window = observer.findWindow(windowTitle);
    ASSERT_NE(window, 0u) << "the window never showed; " << folder.printed();
    observer.sendKey(window, XK_Escape);
    EXPECT_EQ(intro.waitForEnd(30.0), 0);
    // The two lines come from two threads, in either order.
    const std::string printed = folder.printed();
    if (closedCase.warnings && closedCase.descriptor != 2) {
        EXPECT_NE(printed.find(missingDeviceLine), std::string::npos) << printed;
        EXPECT_NE(printed.find(scaleLine), std::string::npos) << printed;
        EXPECT_EQ(printed.size(), std::strlen(missingDeviceLine) + std::strlen(scaleLine))
            << printed;
    } else {
        EXPECT_EQ(printed, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Closed, IntroClosedStreamTest,
    testing::Values(ClosedCase{"Input", 0, false}, ClosedCase{"InputWithWarnings", 0, true},
                    ClosedCase{"Output", 1, false}, ClosedCase{"OutputWithWarnings", 1, true},
                    ClosedCase{"Error", 2, false}, ClosedCase{"ErrorWithWarnings", 2, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct DeviceCase {
    const char* name;
    const char* asoundrc;
    const char* printed;  // a device that fails is named once the music has loaded
};

void PrintTo(const DeviceCase& deviceCase, std::ostream* out) {
    *out << deviceCase.name;
}

class IntroDeviceTest : public testing::TestWithParam<DeviceCase> {};

// The music is the kit's business: whatever the device does, frames keep coming.
TEST_P(IntroDeviceTest, KeepsPresentingFrames) {
    REQUIRE_INTRO();
    Xvfb server;
    ASSERT_TRUE(server.running());
    IntroFolder folder(GetParam().asoundrc);
    // A pipe nobody reads: opening it for writing waits for a reader for ever.
    ASSERT_EQ(mkfifo((folder.path() + "/pipe").c_str(), 0600), 0);
    XClient observer(server.display());
    ASSERT_TRUE(observer.connected());
    const pid_t pid = folder.start(server.display());
    const Window window = observer.findWindow(windowTitle);
    EXPECT_NE(window, 0u) << "the window never showed";
    if (window != 0) {
        // A main thread stuck on the device would present nothing more; a running intro
        // presents frame after frame. The server's completions say so, not a clock: the wait
        // for one is a hang guard only.
        PresentWatcher watcher(server.display(), window);
        EXPECT_TRUE(watcher.watching());
        int presented = 0;
        while (watcher.watching() && presented < 20) {
            const auto completions = watcher.take(1, 60.0);
            if (completions.empty()) {
                ADD_FAILURE() << "no frame presented after " << presented;
                break;
            }
            for (const auto& completion : completions) {
                presented += completion.presentation ? 1 : 0;
            }
        }
        observer.sendKey(window, XK_Escape);
    }
    EXPECT_EQ(waitForExit(pid, 30.0), 0);
    EXPECT_EQ(folder.printed(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(Devices, IntroDeviceTest,
                         testing::Values(DeviceCase{"Missing", missingDevice, missingDeviceLine},
                                         DeviceCase{"BlockedOnAPipeNobodyReads",
                                                    "pcm.!default { type file slave.pcm \"null\" "
                                                    "file \"pipe\" format \"raw\" }\n",
                                                    ""}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
