// The Windows build of the intro, run under wine on a desktop of the test's own (Xvfb with
// openbox, and a wine prefix made for it): its window shows the timeline's frames exactly, at
// 1x, enlarged and in full screen, with the program's icon; Escape, the close request and the
// data beside the program work as on Linux; its music reaches ALSA through wine as libxmp
// renders it, and without a device it plays on silently. Headless, its frames are those of the
// capture. All cases share the desktop and the prefix: making a prefix costs seconds and
// hundreds of megabytes.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's None and Bool macros would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "assets/assets.h"
#include "sound/sound.h"
#include "tests/support/file_events.h"
#include "tests/support/scratch_home.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_client.h"
#include "tests/support/xvfb.h"
#include "tests/wine/title_icon.h"
#include "tests/wine/wine_prefix.h"

namespace fs = std::filesystem;

namespace {

const std::string windowsIntroDir = WINDOWS_INTRO_DIR;
const std::string introDir = INTRO_DIR;

// One desktop and one prefix for every case, made before the first and ended after the last.
struct Desktop {
    Desktop()
        : server(XvfbScreen{1920, 1080}),
          windowManager(server.running() ? std::make_unique<WindowManager>(server.display())
                                         : nullptr),
          prefix(server.display()) {}
    bool ready() const {
        return server.running() && windowManager && windowManager->running() && prefix.ready();
    }
    Xvfb server;
    std::unique_ptr<WindowManager> windowManager;
    // Ended first: its programs go before their server.
    WinePrefix prefix;
};

Desktop* desktop = nullptr;

class DesktopEnvironment : public testing::Environment {
  public:
    void SetUp() override { desktop = new Desktop; }
    void TearDown() override {
        delete desktop;
        desktop = nullptr;
    }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new DesktopEnvironment);

const char* const fileDevice =
    "pcm.!default { type file slave.pcm \"null\" file \"@HOME@/played.wav\" format \"wav\" }\n";
const char* const missingCard =
    "pcm.!default { type hw card 97 device 0 }\nctl.!default { type hw card 97 }\n";

class WineIntroTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { loaded = loadArchive((introDir + "/data.kvz").c_str()); }
    void SetUp() override {
        ASSERT_TRUE(loaded) << "no data in " << introDir;
        ASSERT_TRUE(fs::exists(windowsIntroDir + "/invitation.exe"));
        ASSERT_TRUE(desktop != nullptr && desktop->ready()) << "no desktop or wine prefix";
        client = std::make_unique<XClient>(desktop->server.display());
        ASSERT_TRUE(client->connected());
    }
    // Starts program under wine in folder (the program's own when empty), with home's
    // .asoundrc routing the sound, and finds its window.
    void startIntro(const std::vector<std::string>& arguments,
                    const std::string& program = windowsIntroDir + "/invitation.exe",
                    const std::string& folder = {}) {
        intro = std::make_unique<Running>(
            home->start(wineProgram, desktop->server.display(), desktop->prefix.environment(),
                        folder.empty() ? fs::path(program).parent_path().string() : folder,
                        WinePrefix::run(program, arguments)));
        window = client->findWindow(windowTitle, 60.0);
        ASSERT_NE(window, 0u) << "no window titled \"" << windowTitle << "\" was mapped; "
                              << home->printed();
    }
    // Presses Escape; the closing picture shows at the sequence's end, then the intro ends
    // with 0.
    void escapeAndCheck(const XClient::Size& size, int factor) {
        client->sendKey(window, XK_Escape);
        const std::vector<Pixel> closing =
            scaledAndCentred(pictureOnScreen(closingPicture, 24), factor, size.width, size.height);
        EXPECT_TRUE(client->waitForPixels(window, closing, 30.0))
            << "the closing picture never showed: "
            << describeDifference(client->windowPixels(window), closing, size.width);
        EXPECT_EQ(intro->waitForEnd(30.0), 0);
    }
    void waitForTitle(const XClient::Size& size, int factor) {
        ASSERT_TRUE(client->waitForSize(window, size, 20.0))
            << "the window is " << client->size(window).width << " x "
            << client->size(window).height;
        const std::vector<Pixel> title =
            scaledAndCentred(pictureOnScreen(titlePicture, 24), factor, size.width, size.height);
        EXPECT_TRUE(client->waitForPixels(window, title, 30.0))
            << "the title picture never showed: "
            << describeDifference(client->windowPixels(window), title, size.width);
    }

    static bool loaded;
    std::unique_ptr<XClient> client;
    std::unique_ptr<ScratchHome> home = std::make_unique<ScratchHome>(fileDevice);
    std::unique_ptr<Running> intro;
    unsigned long window = 0;
};

bool WineIntroTest::loaded = false;

struct WindowCase {
    const char* name;
    std::vector<std::string> arguments;
    XClient::Size size;
    int factor;
    // What it prints, whole: standard error is a text stream, so a line ends in CR LF.
    std::string printed = "";
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

class WineWindowTest : public WineIntroTest, public testing::WithParamInterface<WindowCase> {};

// The title picture is an exact frame of the timeline (the reveal's first ones); the closing
// picture its last.
TEST_P(WineWindowTest, ShowsTheFramesExactlyAndEndsOnEscapeAfterTheClosingSequence) {
    const WindowCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startIntro(c.arguments));
    ASSERT_NO_FATAL_FAILURE(waitForTitle(c.size, c.factor));
    if (c.arguments == std::vector<std::string>{"-f"}) {
        EXPECT_TRUE(client->pointerHiddenOver(window)) << "the pointer shows in full screen";
    }
    escapeAndCheck(c.size, c.factor);
    EXPECT_EQ(home->printed(), c.printed);
}

// 1920 x 1080 takes factor 2, centred with bars left and right; a window the screen cannot
// hold opens at the largest factor it can, with the line Linux prints.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WineWindowTest,
    testing::Values(WindowCase{"OneToOne", {}, {640, 480}, 1},
                    WindowCase{"ScaleTwo", {"--scale", "2"}, {1280, 960}, 2},
                    WindowCase{"ScaleThreeFallsBack",
                               {"--scale", "3"},
                               {1280, 960},
                               2,
                               "--scale 3 does not fit the 1920 x 1080 screen: the window opens "
                               "at --scale 2.\r\n"},
                    WindowCase{"FullScreen", {"-f"}, {1920, 1080}, 2}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The close button (the window manager's close request) ends the intro at once, quietly.
TEST_F(WineIntroTest, CloseRequestEndsWithZero) {
    ASSERT_NO_FATAL_FAILURE(startIntro({}));
    ASSERT_NO_FATAL_FAILURE(waitForTitle({640, 480}, 1));
    client->sendCloseRequest(window);
    EXPECT_EQ(intro->waitForEnd(20.0), 0);
    EXPECT_EQ(home->printed(), "");
}

// The window manager's icons of a window (_NET_WM_ICON) by width, each square one's pixels
// as 0x00RRGGBB, row 0 at the top.
std::map<int, std::vector<Pixel>> windowIcons(Display* display, unsigned long window) {
    std::map<int, std::vector<Pixel>> icons;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success ||
        data == nullptr) {
        return icons;
    }
    // Xlib hands 32-bit items over as longs: width, height, then the pixels, icon after icon.
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long at = 0; format == 32 && at + 2 <= count;) {
        const unsigned long width = items[at];
        const unsigned long height = items[at + 1];
        if (width == 0 || width != height || at + 2 + width * height > count) {
            break;
        }
        std::vector<Pixel>& pixels = icons[static_cast<int>(width)];
        for (unsigned long i = 0; i < width * height; ++i) {
            pixels.push_back(static_cast<Pixel>(items[at + 2 + i] & 0xFFFFFF));
        }
        at += 2 + width * height;
    }
    XFree(data);
    return icons;
}

// The window carries the program's icon, the title picture's middle square at 32 x 32, which
// wine hands the window manager as the desktop shows it.
TEST_F(WineIntroTest, ItsWindowShowsTheProgramsIcon) {
    ASSERT_NO_FATAL_FAILURE(startIntro({}));
    ASSERT_NO_FATAL_FAILURE(waitForTitle({640, 480}, 1));
    const std::map<int, std::vector<Pixel>> icons = windowIcons(client->display(), window);
    const auto icon = icons.find(32);
    ASSERT_NE(icon, icons.end()) << "the window carries no 32 x 32 icon; " << icons.size()
                                 << " of other sizes";
    const std::vector<Pixel> expected =
        titleIcon(pictureOnScreen(titlePicture, 24), frameWidth, frameHeight, 32);
    EXPECT_TRUE(icon->second == expected) << "the window's icon is not the title picture's: "
                                          << describeDifference(icon->second, expected, 32);
    client->sendCloseRequest(window);
    EXPECT_EQ(intro->waitForEnd(20.0), 0);
}

// Alt-F4 as typed: Alt pressed, F4 pressed and released with Alt held, Alt released.
void typeAltF4(Display* display, unsigned long window) {
    XEvent event{};
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    const auto send = [&](int type, KeySym key, unsigned state) {
        event.xkey.type = type;
        event.xkey.keycode = XKeysymToKeycode(display, key);
        event.xkey.state = state;
        XSendEvent(display, window, False, type == KeyPress ? KeyPressMask : KeyReleaseMask,
                   &event);
    };
    send(KeyPress, XK_Alt_L, 0);
    send(KeyPress, XK_F4, Mod1Mask);
    send(KeyRelease, XK_F4, Mod1Mask);
    send(KeyRelease, XK_Alt_L, Mod1Mask);
    XSync(display, False);
}

// Alt-F4 ends the intro at once, quietly, as the close button does.
TEST_F(WineIntroTest, AltF4EndsWithZero) {
    ASSERT_NO_FATAL_FAILURE(startIntro({}));
    ASSERT_NO_FATAL_FAILURE(waitForTitle({640, 480}, 1));
    typeAltF4(client->display(), window);
    EXPECT_EQ(intro->waitForEnd(20.0), 0);
    EXPECT_EQ(home->printed(), "");
}

// Started from a folder without data, as a file manager or a shortcut may start it: the data
// beside the program is found.
TEST_F(WineIntroTest, FindsItsDataBesideTheProgramFromAnotherFolder) {
    const fs::path programFolder = fs::path(home->path()) / "program";
    fs::create_directory(programFolder);
    for (const char* name : {"invitation.exe", "data.kvz", "module.xm"}) {
        fs::copy_file(fs::path(windowsIntroDir) / name, programFolder / name);
    }
    const fs::path elsewhere = fs::path(home->path()) / "elsewhere";
    fs::create_directory(elsewhere);
    ASSERT_NO_FATAL_FAILURE(
        startIntro({}, (programFolder / "invitation.exe").string(), elsewhere.string()));
    ASSERT_NO_FATAL_FAILURE(waitForTitle({640, 480}, 1));
    escapeAndCheck({640, 480}, 1);
}

// A WAV file's 16-bit samples from its data chunk; empty when it holds none.
std::vector<std::int16_t> wavSamples(const std::string& wav, int& channels, int& rate) {
    channels = 0;
    rate = 0;
    std::vector<std::int16_t> samples;
    const auto little = [&wav](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = value << 8 | static_cast<unsigned char>(wav[at + i]);
        }
        return value;
    };
    if (wav.size() < 12 || wav.compare(0, 4, "RIFF") != 0) {
        return samples;
    }
    int bits = 0;
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        const std::string id = wav.substr(at, 4);
        std::size_t size = little(at + 4, 4);
        if (id == "fmt " && at + 24 <= wav.size()) {
            channels = static_cast<int>(little(at + 10, 2));
            rate = static_cast<int>(little(at + 12, 4));
            bits = static_cast<int>(little(at + 22, 2));
        } else if (id == "data") {
            // The file device writes the sizes only once it is closed; a program that is still
            // playing, or was ended, leaves them 0.
            if (size == 0 || at + 8 + size > wav.size()) {
                size = wav.size() - at - 8;
            }
            if (bits == 16) {
                samples.resize(size / 2);
                std::memcpy(samples.data(), wav.data() + at + 8, samples.size() * 2);
            }
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// Only the frames that sound: under wine the device runs faster than real time, so it runs
// dry now and then and plays silence in between the music's frames.
std::vector<std::int16_t> soundingFrames(const std::vector<std::int16_t>& samples) {
    std::vector<std::int16_t> sounding;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        if (samples[i] != 0 || samples[i + 1] != 0) {
            sounding.push_back(samples[i]);
            sounding.push_back(samples[i + 1]);
        }
    }
    return sounding;
}

// Wine plays into a file faster than real time, so only what was heard is compared, not how
// much nor the silence between.
TEST_F(WineIntroTest, PlaysTheMusicThroughAlsaAsLibxmpRendersIt) {
    ASSERT_NO_FATAL_FAILURE(startIntro({}));
    ASSERT_NO_FATAL_FAILURE(waitForTitle({640, 480}, 1));
    // Until a couple of seconds of music have reached the device, as its file tells.
    const std::string played = home->path() + "/played.wav";
    EXPECT_TRUE(waitOnFiles({home->path()}, intro->pid, [&] {
        int channels = 0;
        int rate = 0;
        return soundingFrames(wavSamples(readFile(played), channels, rate)).size() >=
               std::size_t{48000} * 2 * 2;
    })) << "less than 2 s reached the device";
    escapeAndCheck({640, 480}, 1);
    EXPECT_EQ(home->printed(), "");

    int channels = 0;
    int rate = 0;
    const std::vector<std::int16_t> heard =
        soundingFrames(wavSamples(readFile(home->path() + "/played.wav"), channels, rate));
    ASSERT_EQ(channels, 2);
    ASSERT_EQ(rate, 48000);
    constexpr int seconds = 2;
    ASSERT_GE(heard.size(), static_cast<std::size_t>(rate) * 2 * seconds)
        << "less than " << seconds << " s reached the device";
    std::vector<std::int16_t> rendered;
    ASSERT_TRUE(renderModule((introDir + "/module.xm").c_str(), rate, seconds * 2.0,
                             [&](const std::int16_t* block, int frames) {
                                 rendered.insert(rendered.end(), block, block + frames * 2);
                             }));
    rendered = soundingFrames(rendered);
    const std::size_t compared = static_cast<std::size_t>(rate) * 2 * seconds;
    ASSERT_GE(rendered.size(), compared);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < compared; ++i) {
        differing += heard[i] != rendered[i];
    }
    EXPECT_EQ(differing, 0u) << "of " << compared << " samples";
}

// No sound device: the intro says so once and plays on, its frames as ever.
TEST_F(WineIntroTest, PlaysOnSilentlyWithoutASoundDevice) {
    home = std::make_unique<ScratchHome>(missingCard);
    ASSERT_NO_FATAL_FAILURE(startIntro({}));
    ASSERT_NO_FATAL_FAILURE(waitForTitle({640, 480}, 1));
    escapeAndCheck({640, 480}, 1);
    EXPECT_NE(home->printed().find("No sound device"), std::string::npos) << home->printed();
}

struct StatusCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    // What it prints, from the start.
    std::string printed;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
    *out << c.name;
}

class WineStatusTest : public WineIntroTest, public testing::WithParamInterface<StatusCase> {};

// What a console shows (here a file stands for it) and the status, as on Linux; no window.
TEST_P(WineStatusTest, PrintsAndEndsAsOnLinux) {
    const StatusCase& c = GetParam();
    Running program(home->start(wineProgram, desktop->server.display(),
                                desktop->prefix.environment(), home->path(),
                                WinePrefix::run(windowsIntroDir + "/invitation.exe", c.arguments)));
    EXPECT_EQ(program.waitForEnd(60.0), c.status);
    EXPECT_EQ(home->printed().substr(0, c.printed.size()), c.printed) << home->printed();
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, WineStatusTest,
    testing::Values(
        StatusCase{"Help", {"--help"}, 0, "usage: invitation [--fullscreen | --scale N]"},
        StatusCase{"UnknownOption", {"--bogus"}, 2, "invitation: unknown option --bogus"},
        StatusCase{"ScaleOutOfRange", {"--scale", "9"}, 2, "invitation: --scale takes"},
        StatusCase{"MissingData", {"--data", "missing.kvz"}, 1, "Error reading data"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The timeline run headless by the Windows build gives the capture's frames, byte for byte:
// across the reveal, the curtain, the pages and a closing sequence.
TEST_F(WineIntroTest, HeadlessFramesEqualTheCaptures) {
    const std::vector<std::string> frames = {"0",   "90",   "250",  "400",
                                             "700", "1100", "1250", "1400"};
    const std::string escape = "1150";
    const fs::path windowsFrames = fs::path(home->path()) / "windows";
    const fs::path captured = fs::path(home->path()) / "captured";
    fs::create_directories(windowsFrames);
    std::vector<std::string> arguments{introDir + "/data.kvz", windowsFrames.string(), escape};
    arguments.insert(arguments.end(), frames.begin(), frames.end());
    Running probe(home->start(wineProgram, "", desktop->prefix.environment(), home->path(),
                              WinePrefix::run(HEADLESS_FRAMES, arguments)));
    ASSERT_EQ(probe.waitForEnd(120.0), 0) << home->printed();

    std::string list;
    for (const std::string& frame : frames) {
        list += (list.empty() ? "" : ",") + frame;
    }
    Running capture(startProgram(
        CAPTURE_PROGRAM, introDir, "", "/dev/null", {},
        {"--frames", list, "--escape-at", escape, "--format", "bgrx", "--out", captured.string()}));
    ASSERT_EQ(capture.waitForEnd(120.0), 0);
    for (const std::string& frame : frames) {
        const std::string name = "frame-" + std::string(6 - frame.size(), '0') + frame + ".bgrx";
        const std::string ours = readFile((windowsFrames / name).string());
        EXPECT_EQ(ours.size(), static_cast<std::size_t>(framePixels) * 4) << name;
        EXPECT_TRUE(ours == readFile((captured / name).string())) << name << " differs";
    }
}

}  // namespace
