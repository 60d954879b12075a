// The intro itself under a private X server, with the default sound device routed by a
// test HOME: its music reaches the device, and it runs and ends on Escape with status 0
// whatever the device or the module.
#include "tests/sound/sound_fixtures.h"

#include <X11/keysym.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/startup.h"
#include "tests/support/file_events.h"
#include "tests/support/x_client.h"

namespace {

using namespace soundtest;

const std::string introDir = INTRO_DIR;

// What the intro has to show for itself before Escape: a second of music at the device, or the
// line that says why none comes. Nothing else tells from outside that the music has begun.
bool musicSettled(const Home& home) {
    return home.played().size() >= static_cast<std::size_t>(wavHeaderBytes + rate * 4) ||
           !home.printed().empty();
}

// Runs the intro in home until its window shows and its music has settled, then presses
// Escape. Returns its exit status.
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
    const unsigned long window = client.waitForWindow(windowTitle, pid);
    EXPECT_NE(window, 0u) << "the intro ended without showing its window";
    if (window != 0) {
        // Both land in files of the home, looked at as they change.
        EXPECT_TRUE(waitOnFiles({home.path()}, pid, [&] { return musicSettled(home); }))
            << "neither music nor a line came";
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

TEST(Intro, RunsUnheardWhenNoDeviceOpensAndSaysSo) {
    Home home(missingCard);
    home.putModule(readFile(MODULE_PATH));
    EXPECT_EQ(runIntro(home), 0);
    EXPECT_EQ(home.printed(), noDeviceWarning);
}

class IntroWithBadModule : public testing::TestWithParam<BadModule> {};

TEST_P(IntroWithBadModule, RunsAndEndsOnEscape) {
    const BadModule& bad = GetParam();
    Home home(fileDevice);
    if (bad.put != nullptr) {
        bad.put(home.path() + "/module.xm", readFile(MODULE_PATH));
    }
    EXPECT_EQ(runIntro(home), 0);
    // The intro names the file it read: the working folder's, or when that has none, the one
    // beside the program.
    const std::string read = home.path() + (bad.put != nullptr ? "" : "/program") + "/module.xm";
    expectModuleWarning(bad, home.printed(), read);
    expectUnheardIfRefused(bad, home);
}

INSTANTIATE_TEST_SUITE_P(Intro, IntroWithBadModule, testing::ValuesIn(badModules), testName);

// Two gigabytes of zeros packed by bzip2 into about a kilobyte and a half: a loader that
// unpacked it would write it all to a temporary file before the window could open, and leave
// that file behind when killed.
TEST(Intro, ModuleBombNeitherHoldsUpTheWindowNorWritesToDisk) {
    const std::string bomb = readFile(MODULE_BOMB_PATH);
    ASSERT_GT(bomb.size(), 0u);
    ASSERT_LT(bomb.size(), 4096u);
    enum class Ending { escape, killedAtOnce, killedAtTheWindow };
    const struct {
        const char* name;
        Ending ending;
    } endings[] = {{"Escape at the window", Ending::escape},
                   {"killed at once", Ending::killedAtOnce},
                   {"killed at the window", Ending::killedAtTheWindow}};
    for (const auto& [name, ending] : endings) {
        SCOPED_TRACE(name);
        Xvfb server;
        ASSERT_TRUE(server.running());
        Home home(fileDevice);
        home.copyIn(introDir + "/data.kvz");
        home.putModule(bomb);
        const std::string temporary = home.path() + "/tmp";
        ASSERT_EQ(mkdir(temporary.c_str(), 0700), 0);
        // Watched before the start: the intro may read its module at once.
        FileEvents moduleRead({home.path() + "/module.xm", temporary});
        const pid_t pid =
            home.start(introDir + "/invitation", server.display(), {"TMPDIR=" + temporary});
        XClient client(server.display());
        ASSERT_TRUE(client.connected());
        if (ending == Ending::killedAtOnce) {
            // Killed once the module has been read to its end, where a loader unpacking it
            // would go on to write, or as soon as anything is made in the temporary folder.
            EXPECT_TRUE(moduleRead.waitForEvent(IN_CLOSE_NOWRITE | IN_CREATE, pid))
                << "the intro ended without reading its module";
            kill(pid, SIGKILL);
            EXPECT_EQ(waitForExit(pid, 10.0), 128 + SIGKILL);
        } else {
            // The window shows before anything of the module is unpacked: a loader that
            // unpacked it first would have filled the temporary folder by then.
            const unsigned long window = client.waitForWindow(windowTitle, pid);
            EXPECT_NE(window, 0u) << "the intro ended without showing its window";
            EXPECT_TRUE(std::filesystem::is_empty(temporary))
                << "a temporary file was made before the window showed";
            if (ending == Ending::escape && window != 0) {
                client.sendKey(window, XK_Escape);
                EXPECT_EQ(waitForExit(pid, 30.0), 0);
                EXPECT_EQ(home.printed(),
                          moduleWarning(home.path() + "/module.xm",
                                        "packed with bzip2, and only unpacked modules are played"));
            } else {
                kill(pid, SIGKILL);
                EXPECT_EQ(waitForExit(pid, 10.0), 128 + SIGKILL);
            }
        }
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "a temporary file was left";
        expectUnheardIfRefused(BadModule{"bomb", nullptr, "packed"}, home);
    }
}

}  // namespace
