// The intro itself under a private X server, with the default sound device routed by a
// test HOME: its music reaches the device, and it runs and ends on Escape with status 0
// whatever the device or the module.
#include "tests/sound/sound_fixtures.h"

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/x_client.h"

namespace {

using namespace soundtest;

const std::string introDir = INTRO_DIR;

// Runs the intro in home for about two seconds after its window shows, then presses Escape.
// Returns its exit status.
int runIntro(const Home& home) {
    Xvfb server;
    if (!server.running()) {
        ADD_FAILURE() << "no X server";
        return -1;
    }
    home.copyIn(introDir + "/data.kvz");
    // A copy of the program in a folder of its own: a module the working folder lacks is
    // then missing, not read from beside the program.
    const std::string program = home.path() + "/program/invitation";
    std::filesystem::create_directory(home.path() + "/program");
    std::filesystem::copy_file(introDir + "/invitation", program);
    const pid_t pid = home.start(program, server.display());
    XClient client(server.display());
    if (!client.connected()) {
        ADD_FAILURE() << "cannot reach the test server";
        waitForExit(pid, 0);
        return -1;
    }
    const unsigned long window = client.findWindow(introTitle, 20.0);
    EXPECT_NE(window, 0u) << "the intro's window did not show";
    if (window != 0) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        client.sendKey(window, XK_Escape);
    }
    return waitForExit(pid, 30.0);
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
    expectUnheardIfRefused(bad, home);
}

INSTANTIATE_TEST_SUITE_P(Intro, IntroWithBadModule, testing::ValuesIn(badModules), testName);

}  // namespace
