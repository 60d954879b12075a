// The kit for real: the intro's start-up calls in a child process whose ALSA configuration
// (a HOME of its own) routes the default device to a file, or to a card that does not exist.
#include "tests/sound/sound_fixtures.h"

namespace {

using namespace soundtest;

// What the probe's time counts from.
enum class After { start, line, sound };

// The intro's start-up calls, then an exit the given time after with the player running.
int runProbe(const Home& home, int milliseconds, std::string& printed, After after) {
    std::vector<std::string> environment{"SOUND_PROBE_MS=" + std::to_string(milliseconds)};
    if (after == After::line) {
        environment.push_back("SOUND_PROBE_AFTER_LINE=1");
    } else if (after == After::sound) {
        environment.push_back("SOUND_PROBE_AFTER_SOUND=1");
    }
    const pid_t pid = home.start(PROBE_PATH, "", environment);
    const int status = waitForExit(pid, 30.0);
    printed = home.printed();
    return status;
}

TEST(Kit, PlaysTheModuleToTheDefaultDevice) {
    Home home(fileDevice);
    home.putModule(readFile(MODULE_PATH));
    std::string printed;
    ASSERT_EQ(runProbe(home, 1500, printed, After::start), 0);
    EXPECT_EQ(printed, "");

    const int frames = expectModuleStart(home.played());
    // The null device takes whatever comes; the kit still hands it one buffer a poll at most,
    // not a mix as fast as the processor goes.
    EXPECT_LT(frames, rate * 30);
}

TEST(Kit, FallsBackToSilenceWhenNoDeviceOpensAndSaysSo) {
    Home home(missingCard);
    home.putModule(readFile(MODULE_PATH));
    std::string printed;
    EXPECT_EQ(runProbe(home, 700, printed, After::line), 0);
    EXPECT_EQ(printed, noDeviceWarning);
}

// The process ends with std::exit while the player thread mixes or writes: at once, soon
// after the device opened, and once playing has settled; without a device, right after the
// kit said so and once the silent output has settled. Nothing more is said.
TEST(Kit, ExitsCleanlyWhilePlaying) {
    struct Case {
        const char* config;
        bool afterLine;
        std::vector<int> milliseconds;
        const std::string& printed;
    };
    const std::string nothing;
    const Case cases[] = {
        {fileDevice, false, {0, 3, 25, 120}, nothing},
        {missingCard, true, {0, 3, 120}, noDeviceWarning},
    };
    for (const Case& c : cases) {
        for (const int milliseconds : c.milliseconds) {
            SCOPED_TRACE(std::string(c.config) + " after " + std::to_string(milliseconds) + " ms");
            Home home(c.config);
            home.putModule(readFile(MODULE_PATH));
            std::vector<std::string> environment{"SOUND_PROBE_MS=" + std::to_string(milliseconds)};
            if (c.afterLine) {
                environment.push_back("SOUND_PROBE_AFTER_LINE=1");
            }
            const pid_t pid = home.start(PROBE_PATH, "", environment);
            EXPECT_EQ(waitForExit(pid, 30.0), 0);
            EXPECT_EQ(home.printed(), c.printed);
        }
    }
}

// The device is opened only once the music has loaded: one that would hold the player thread
// up for ever (a pipe nobody reads) keeps no word about the module back.
TEST(Kit, NamesABrokenModuleWhateverTheDevice) {
    Home home("pcm.!default { type file slave.pcm \"null\" file \"@HOME@/pipe\" }\n");
    ASSERT_EQ(mkfifo((home.path() + "/pipe").c_str(), 0600), 0);
    home.putModule(readFile(MODULE_PATH).substr(0, 80));
    std::string printed;
    EXPECT_EQ(runProbe(home, 0, printed, After::line), 0);
    EXPECT_EQ(printed, moduleWarning("module.xm", "a broken module"));
}

class BadModuleTest : public testing::TestWithParam<BadModule> {};

TEST_P(BadModuleTest, IsRefusedWithOneLineOrPlaysHarmlessly) {
    const BadModule& bad = GetParam();
    Home home(fileDevice);
    const std::string path = home.path() + "/module.xm";
    if (bad.put != nullptr) {
        bad.put(path, readFile(MODULE_PATH));
    }
    if (bad.why != nullptr) {
        EXPECT_FALSE(renderModule(path.c_str(), rate, 0.1, [](const std::int16_t*, int) {}));
    }
    EXPECT_EQ(soundPlayModule(nullptr, 1), nullptr);

    // A refused module's line comes first, and the device hears nothing in the 300 ms after it
    // (nothing tells of a sound that never comes); one played as far as it goes has said
    // nothing by the time it sounds.
    std::string printed;
    const bool refused = bad.why != nullptr;
    EXPECT_EQ(runProbe(home, refused ? 300 : 0, printed, refused ? After::line : After::sound), 0);
    expectModuleWarning(bad, printed, "module.xm");
    expectUnheardIfRefused(bad, home);
}

INSTANTIATE_TEST_SUITE_P(Kit, BadModuleTest, testing::ValuesIn(badModules), testName);

}  // namespace
