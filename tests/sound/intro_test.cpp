// The intro itself under a private X server, with the default sound device routed by a
// test HOME: its music reaches the device, and it runs and ends on Escape with status 0
// whatever the device or the module.
#include "tests/sound/sound_fixtures.h"

// After GoogleTest: Xlib's None and Bool macros would break its headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

namespace {

using namespace soundtest;

const std::string introDir = INTRO_DIR;

// The intro's top-level window, once it is mapped; 0 after timeoutSeconds.
Window findIntroWindow(Display* display, double timeoutSeconds) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(timeoutSeconds * 1000));
    while (std::chrono::steady_clock::now() < end) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                char* name = nullptr;
                XWindowAttributes attributes;
                if (XFetchName(display, children[i], &name) && name != nullptr &&
                    std::strstr(name, "Invitation") != nullptr &&
                    XGetWindowAttributes(display, children[i], &attributes) &&
                    attributes.map_state == IsViewable) {
                    found = children[i];
                }
                XFree(name);
            }
            XFree(children);
        }
        if (found != 0) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

void sendEscape(Display* display, Window window) {
    XEvent event{};
    event.xkey.type = KeyPress;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display, XK_Escape);
    XSendEvent(display, window, False, KeyPressMask, &event);
    XFlush(display);
}

// Runs the intro in home for about two seconds after its window shows, then presses Escape.
// Returns its exit status.
int runIntro(const Home& home) {
    Xvfb server;
    if (!server.running()) {
        ADD_FAILURE() << "no X server";
        return -1;
    }
    std::filesystem::copy_file(introDir + "/data.kvz", home.path() + "/data.kvz");
    const pid_t pid = home.start(introDir + "/invitation", server.display());
    Display* display = XOpenDisplay(server.display().c_str());
    if (display == nullptr) {
        ADD_FAILURE() << "cannot reach the test server";
        waitForExit(pid, 0);
        return -1;
    }
    const Window window = findIntroWindow(display, 20.0);
    EXPECT_NE(window, 0u) << "the intro's window did not show";
    if (window != 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        sendEscape(display, window);
    }
    const int status = waitForExit(pid, 30.0);
    XCloseDisplay(display);
    return status;
}

TEST(Intro, PlaysItsMusicToTheDefaultDevice) {
    Home home(fileDevice);
    home.putModule(readFile(MODULE_PATH));
    EXPECT_EQ(runIntro(home), 0);
    EXPECT_EQ(home.printed(), "");
    expectModuleStart(home.played());
}

TEST(Intro, RunsUnheardWhenNoDeviceOpens) {
    Home home(missingCard);
    home.putModule(readFile(MODULE_PATH));
    EXPECT_EQ(runIntro(home), 0);
    EXPECT_EQ(home.printed(), "");
}

class IntroWithBadModule : public testing::TestWithParam<BadModule> {};

TEST_P(IntroWithBadModule, RunsAndEndsOnEscape) {
    const BadModule& bad = GetParam();
    Home home(fileDevice);
    if (bad.make != nullptr) {
        home.putModule(bad.make(readFile(MODULE_PATH)));
    }
    EXPECT_EQ(runIntro(home), 0);
    EXPECT_EQ(home.printed(), "");
    if (!bad.mayLoad) {
        EXPECT_LE(home.played().size(), static_cast<std::size_t>(wavHeaderBytes));
    }
}

INSTANTIATE_TEST_SUITE_P(Intro, IntroWithBadModule, testing::ValuesIn(badModules),
                         [](const testing::TestParamInfo<BadModule>& param) {
                             return testName(param.param);
                         });

}  // namespace
