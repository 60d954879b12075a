// The release as a visitor gets it: the archives the build made twice, their bytes, what they
// hold, what the program asks of the system, and the program run from the unpacked archive
// on a read-only folder with the system's libxmp out of the loader's reach.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's None and Bool macros would break its headers.
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "tests/support/command_output.h"
#include "tests/support/missing_tool.h"
#include "tests/support/scratch_home.h"
#include "tests/support/x_client.h"
#include "tests/support/xvfb.h"
#include "tools/makerelease/texts.h"
#include "tools/party/settings.h"

namespace {

namespace fs = std::filesystem;

const std::string made = RELEASE_MADE;

// The release holds the Windows program when the build makes one.
#ifdef WINDOWS_PROGRAM
constexpr bool windowsRelease = true;
#else
constexpr bool windowsRelease = false;
#endif

release::Folder partyFolder() {
    std::string error;
    const auto folder = release::readFolder(PARTY_SETTINGS, error);
    return folder ? *folder : release::Folder{};
}

const release::Folder built = partyFolder();
const party::Settings& settings = built.settings;
const std::string stem = party::fileStem(settings["party"]);
const std::string top = stem + "-invitation";

std::string archive(const std::string& make, const std::string& extension) {
    return made + "/" + make + "/" + stem + "-invitation" + extension;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        found.push_back(line);
    }
    return found;
}

// The first archive unpacked into folder; returns the release's own folder inside it.
std::string unpack(const std::string& folder) {
    int status = -1;
    commandOutput("unzip -q '" + archive("first", ".zip") + "' -d '" + folder + "'", &status);
    EXPECT_EQ(status, 0);
    return folder + "/" + top;
}

class ReleaseTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(settings.values.empty()) << "cannot read " << PARTY_SETTINGS;
        ASSERT_TRUE(fs::exists(archive("first", ".zip"))) << "release_make made no release";
    }
};

TEST_F(ReleaseTest, TwoMakesGiveTheSameBytes) {
    for (const char* extension : {".zip", ".tar.gz"}) {
        const std::string first = readFile(archive("first", extension));
        EXPECT_FALSE(first.empty()) << extension;
        EXPECT_TRUE(first == readFile(archive("second", extension)))
            << extension << " differs between two makes of the same sources";
    }
}

// The release folder held an earlier party's release before this one was made into it.
TEST_F(ReleaseTest, TheFolderHoldsOnlyThePartyJustBuilt) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(made + "/first")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    const std::string archiveName = stem + "-invitation";
    EXPECT_EQ(names,
              (std::vector<std::string>{top, archiveName + ".tar.gz", archiveName + ".zip"}));
}

// What each archive holds, sorted.
std::vector<std::string> releaseFiles() {
    std::vector<std::string> names{"",
                                   "data.kvz",
                                   "file_id.diz",
                                   "invitation",
                                   stem + ".nfo",
                                   "lib/",
                                   "lib/libxmp.so.4",
                                   "licences/",
                                   "licences/gcc-runtime.txt",
                                   "licences/invitation.txt",
                                   "licences/libxmp.txt",
                                   "module.xm",
                                   "screenshot.png"};
    if (windowsRelease) {
        names.insert(names.end(), {"invitation.exe", "licences/mingw-gcc-runtime.txt",
                                   "licences/mingw-w64-runtime.txt"});
    }
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        expected.push_back(top + "/" + name);
    }
    std::sort(expected.begin(), expected.end());
    return expected;
}

TEST_F(ReleaseTest, BothArchivesHoldOneFolderWithTheIntroItsDataTextsAndLicences) {
    const std::vector<std::string> expected = releaseFiles();
    EXPECT_EQ(lines(commandOutput("unzip -Z1 '" + archive("first", ".zip") + "'")), expected);
    EXPECT_EQ(lines(commandOutput("tar -tzf '" + archive("first", ".tar.gz") + "'")), expected);

    // The texts are the party's, as makerelease makes them.
    const std::string zip = "unzip -p '" + archive("first", ".zip") + "' '" + top + "/";
    EXPECT_EQ(commandOutput(zip + stem + ".nfo'"), release::makeNfo(built, windowsRelease));
    EXPECT_EQ(commandOutput(zip + "file_id.diz'"), release::makeFileIdDiz(built, windowsRelease));
    EXPECT_EQ(commandOutput(zip + "data.kvz'"), readFile(std::string(INTRO_DIR) + "/data.kvz"));
    EXPECT_EQ(commandOutput(zip + "licences/invitation.txt'"), readFile(SOURCE_DIR "/LICENSE"));
#ifdef WINDOWS_PROGRAM
    // The Windows program as built: stripped and without a time stamp already.
    EXPECT_TRUE(commandOutput(zip + "invitation.exe'") == readFile(WINDOWS_PROGRAM));
#endif
    EXPECT_EQ(commandOutput(zip + "screenshot.png'").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The second make's build and party folders are named with an apostrophe, a space, shell
// code that would leave a file named INJECTED, and non-ASCII letters.
TEST_F(ReleaseTest, NoPathOfTheBuildRanAsShellCode) {
    for (const auto& entry : fs::recursive_directory_iterator(made)) {
        EXPECT_NE(entry.path().filename(), "INJECTED") << entry.path();
    }
}

struct NamedFolder {
    const char* name;
    const char* folder;
};

void PrintTo(const NamedFolder& named, std::ostream* out) {
    *out << named.name;
}

class ReleasePathTest : public ReleaseTest, public testing::WithParamInterface<NamedFolder> {};

// The release script with every part, and its output, in a folder of such a name: it makes
// the whole release, and no part of a name runs.
TEST_P(ReleasePathTest, MakesTheWholeRelease) {
    ScratchHome scratch;
    const std::string folder = scratch.path() + "/" + GetParam().folder;
    fs::create_directories(folder);
    std::vector<std::string> arguments = {folder + "/out"};
    for (const std::string& part :
         {std::string(INTRO_DIR "/invitation"), std::string(CAPTURE_PROGRAM),
          std::string(MAKERELEASE), std::string(PACKRELEASE), std::string(PARTYBLOCK),
          std::string(INTRO_DIR "/data.kvz"), std::string(INTRO_DIR "/module.xm"),
          std::string(PARTY_SETTINGS)}) {
        const std::string copy = folder + "/" + fs::path(part).filename().string();
        fs::copy_file(part, copy);
        arguments.push_back(copy);
    }
    // The party's text, which the script finds beside its settings.
    fs::copy_file(fs::path(PARTY_SETTINGS).parent_path() / "invitation.txt",
                  folder + "/invitation.txt");
    arguments.insert(arguments.end(), {CXX_COMPILER, STRIP});
#ifdef WINDOWS_PROGRAM
    const std::string exe = folder + "/invitation.exe";
    fs::copy_file(WINDOWS_PROGRAM, exe);
    const std::string title = folder + "/title.png";
    fs::copy_file(TITLE_PICTURE, title);
    arguments.insert(arguments.end(), {exe, MINGW_CXX, title});
#endif
    Running release(scratch.start(RELEASE_SCRIPT, "", {}, scratch.path(), arguments));
    ASSERT_EQ(release.waitForEnd(120.0), 0) << scratch.printed();
    const std::string zip = folder + "/out/" + stem + "-invitation.zip";
    EXPECT_EQ(scratch.printed(), zip + "\n");
    Running list(scratch.start("/usr/bin/unzip", "", {}, scratch.path(), {"-Z1", zip}));
    EXPECT_EQ(list.waitForEnd(30.0), 0);
    EXPECT_EQ(lines(scratch.printed()), releaseFiles());
    EXPECT_FALSE(fs::exists(scratch.path() + "/INJECTED")) << "a name ran as shell code";
}

INSTANTIATE_TEST_SUITE_P(Names, ReleasePathTest,
                         testing::Values(NamedFolder{"Apostrophe", "O'Brien"},
                                         NamedFolder{"ShellCode", "q'$(touch INJECTED)'"},
                                         NamedFolder{"Spaces", " two  spaces "},
                                         NamedFolder{"Semicolon", "a;b"},
                                         NamedFolder{"NonAscii", "Grüße, 日本"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A SOURCE_DATE_EPOCH the archives cannot hold stops the release in one line before anything
// is removed: the earlier release in its folder stays as it was, and no new folder is made.
TEST(ReleaseScript, RefusesAnUnusableTimeBeforeItRemovesAnything) {
    for (const char* epoch : {"abc", "-1", "99999999999", "315532799"}) {
        SCOPED_TRACE(epoch);
        ScratchHome scratch;
        const std::string out = scratch.path() + "/out";
        fs::create_directories(out + "/earlier-party-invitation");
        std::ofstream(out + "/earlier-party-invitation.zip") << "earlier";
        std::vector<std::string> arguments = {out,
                                              INTRO_DIR "/invitation",
                                              CAPTURE_PROGRAM,
                                              MAKERELEASE,
                                              PACKRELEASE,
                                              PARTYBLOCK,
                                              INTRO_DIR "/data.kvz",
                                              INTRO_DIR "/module.xm",
                                              PARTY_SETTINGS,
                                              CXX_COMPILER,
                                              STRIP};
        Running release(scratch.start(RELEASE_SCRIPT, "",
                                      {std::string("SOURCE_DATE_EPOCH=") + epoch}, scratch.path(),
                                      arguments));
        EXPECT_EQ(release.waitForEnd(60.0), 1);
        const std::string said = scratch.printed();
        EXPECT_EQ(said.rfind("packrelease: SOURCE_DATE_EPOCH is ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE(fs::exists(out + "/earlier-party-invitation"));
        EXPECT_EQ(readFile(out + "/earlier-party-invitation.zip"), "earlier");
        EXPECT_FALSE(fs::exists(out + "/" + stem + "-invitation"));
    }
}

// A party folder whose path the build could not pass whole to its tools is refused before
// anything is done, with the reason; any other name is taken. The check alone runs on every
// name, and the whole configure, which stops before it has looked for a compiler, on each
// refused one, since that is what build.sh and a plain cmake run.
TEST(Build, RefusesAPartyPathItCannotPassWhole) {
    const struct {
        const char* folder;
        const char* said;  // nullptr: taken
    } cases[] = {
        {"a;b", "holds a ';'"},
        {"new\nline", "holds a newline"},
        {"quo\"te", "holds a '\"'"},
        {"back\\slash", "holds a '\\'"},
        {"dol$(x)", "holds '$(x)', which make"},
        {"dol$(under_score)x", "holds '$(under_score)'"},
        {"dol$(touch INJECTED)", nullptr},
        {"brace${x} `tick` 'apostrophe' #%&*", nullptr},
        {"Grüße, 日本", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ScratchHome scratch;
        const std::string party = scratch.path() + "/" + c.folder;
        Running check(scratch.start(CMAKE_COMMAND, "", {}, {},
                                    {"-DWHAT=party folder", "-DPATH_TO_CHECK=" + party, "-P",
                                     SOURCE_DIR "/cmake/party_path.cmake"}));
        EXPECT_EQ(check.waitForEnd(60.0), c.said ? 1 : 0) << scratch.printed();
        if (c.said == nullptr) {
            EXPECT_EQ(scratch.printed(), "");
            continue;
        }
        EXPECT_NE(scratch.printed().find(c.said), std::string::npos) << scratch.printed();

        const std::string build = scratch.path() + "/build";
        Running configure(scratch.start(CMAKE_COMMAND, "", {}, {},
                                        {"-S", SOURCE_DIR, "-B", build, "-DINVITATION_TESTS=OFF",
                                         "-DINVITATION_PARTY=" + party}));
        EXPECT_NE(configure.waitForEnd(120.0), 0);
        const std::string said = scratch.printed();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // One error, and nothing looked for before it.
        EXPECT_EQ(said.find("CMake Error"), said.rfind("CMake Error")) << said;
        EXPECT_EQ(said.find("The CXX compiler"), std::string::npos) << said;
    }
}

// A release text the release would refuse stops every build (the party's name is read with it
// by a target of every build, which the Windows and web builds wait for) with its own line,
// and no other error follows it.
TEST(Build, ABadReleaseTextStopsTheBuildWithItsOwnLineAlone) {
    ScratchHome scratch;
    const std::string party = scratch.path() + "/party";
    fs::create_directories(party);
    for (const char* name : {"settings.txt", "invitation.txt", "font.txt", "song.txt"}) {
        fs::copy_file(std::string(SOURCE_DIR "/invitations/kvz-iv/") + name, party + "/" + name);
    }
    std::ofstream(party + "/release.txt") << "Our own line\n" << std::string(100, 'x') << "\n";
    const std::string build = scratch.path() + "/build";
    Running configure(scratch.start(CMAKE_COMMAND, "", {}, {},
                                    {"-S", SOURCE_DIR, "-B", build, "-DINVITATION_TESTS=OFF",
                                     "-DINVITATION_BENCH=OFF", "-DINVITATION_PARTY=" + party}));
    ASSERT_EQ(configure.waitForEnd(120.0), 0) << scratch.printed();
    Running building(scratch.start(CMAKE_COMMAND, "", {}, {},
                                   {"--build", build, "--target", "party_stem", "-j", "4"}));
    EXPECT_NE(building.waitForEnd(300.0), 0);
    const std::string said = scratch.printed();
    const std::string error = "makerelease: " + party + "/release.txt:2: 100 characters";
    const std::size_t at = said.find(error);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find("makerelease:", at + 1), std::string::npos) << said;
    EXPECT_EQ(said.find("CMake Error"), std::string::npos) << said;
}

struct Linked {
    const char* name;
    const char* file;  // in the release's folder
};

void PrintTo(const Linked& linked, std::ostream* out) {
    *out << linked.name;
}

class ReleaseLinkingTest : public ReleaseTest, public testing::WithParamInterface<Linked> {};

// What every X11 desktop of Ubuntu 22.04's age has; libxmp only from lib/. libX11-xcb and
// libxcb-present come with the desktop's GL libraries; libxcb is what libX11 itself runs on.
TEST_P(ReleaseLinkingTest, NeedsOnlyWhatADesktopHasAndNoGlibcAfter235) {
    ScratchHome scratch;
    const std::string file = unpack(scratch.path()) + "/" + GetParam().file;
    const std::set<std::string> allowed = {
        "libX11.so.6",    "libXext.so.6",         "libXrender.so.1",
        "libXfixes.so.3", "libasound.so.2",       "libc.so.6",
        "libm.so.6",      "libpthread.so.0",      "libdl.so.2",
        "libxmp.so.4",    "ld-linux-x86-64.so.2", "libX11-xcb.so.1",
        "libxcb.so.1",    "libxcb-present.so.0"};
    const std::string dynamic = commandOutput("readelf -dW '" + file + "'");
    const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    int neededCount = 0;
    for (std::sregex_iterator it(dynamic.begin(), dynamic.end(), needed), end; it != end; ++it) {
        ++neededCount;
        EXPECT_EQ(allowed.count((*it)[1]), 1u) << "needs " << (*it)[1];
    }
    EXPECT_GT(neededCount, 0) << dynamic;

    const std::string versions = commandOutput("readelf -VW '" + file + "'");
    const std::regex glibc(R"(GLIBC_(\d+)\.(\d+))");
    int glibcCount = 0;
    for (std::sregex_iterator it(versions.begin(), versions.end(), glibc), end; it != end; ++it) {
        ++glibcCount;
        const int major = std::stoi((*it)[1]);
        const int minor = std::stoi((*it)[2]);
        EXPECT_TRUE(major < 2 || (major == 2 && minor <= 35)) << "asks for " << (*it)[0];
    }
    EXPECT_GT(glibcCount, 0) << versions;

    if (std::string(GetParam().file) == "invitation") {
        EXPECT_NE(dynamic.find("(RUNPATH)            Library runpath: [$ORIGIN/lib]"),
                  std::string::npos)
            << dynamic;
        EXPECT_EQ(commandOutput("readelf -SW '" + file + "'").find(".symtab"), std::string::npos)
            << "the program is not stripped";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ReleaseLinkingTest,
                         testing::Values(Linked{"Program", "invitation"},
                                         Linked{"BundledLibxmp", "lib/libxmp.so.4"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// unshare's options for a private mount namespace: as root, else as root of a user namespace
// of its own; empty when this machine allows neither.
std::vector<std::string> mountNamespace() {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--mount"},
          std::vector<std::string>{"--map-root-user", "--mount"}}) {
        std::string probe = "/usr/bin/unshare";
        for (const auto& option : options) {
            probe += " " + option;
        }
        if (std::system((probe + " true >/dev/null 2>&1").c_str()) == 0) {
            return options;
        }
    }
    return {};
}

TEST_F(ReleaseTest, RunsFromAReadOnlyFolderWithoutTheSystemsLibxmpAndEndsOnEscapeOrClose) {
    const std::vector<std::string> unshare = mountNamespace();
    if (unshare.empty()) {
        SKIP_FOR_MISSING("this machine gives the test no mount namespace of its own");
    }
    ScratchHome home;
    const std::string shipped = home.path() + "/shipped";
    const std::string program = unpack(shipped) + "/invitation";
    const std::string working = home.path() + "/working";
    const std::string empty = home.path() + "/empty";
    fs::create_directory(working);
    std::ofstream{empty};
    const auto asShipped = [&](const std::string& path) {
        std::vector<std::string> arguments = unshare;
        arguments.insert(arguments.end(), {RUN_AS_SHIPPED, empty, shipped, path});
        return arguments;
    };

    Xvfb server;
    ASSERT_TRUE(server.running());
    XClient client(server.display());
    ASSERT_TRUE(client.connected());

    // Without lib/ beside it the program cannot start there: the system's libxmp is out of
    // reach, so the release's own is what the run below loads.
    Running unbundled(home.start("/usr/bin/unshare", server.display(), {}, working,
                                 asShipped(std::string(INTRO_DIR) + "/invitation")));
    EXPECT_EQ(unbundled.waitForEnd(20.0), 127);
    EXPECT_NE(home.printed().find("libxmp"), std::string::npos) << home.printed();

    ASSERT_TRUE(loadArchive((shipped + "/" + top + "/data.kvz").c_str()));
    const std::vector<Pixel> title = pictureOnScreen(titlePicture, 24);
    // Both ways a party's rules ask an entry to end: Escape, and the window manager's close.
    for (const bool byEscape : {true, false}) {
        SCOPED_TRACE(byEscape ? "Escape" : "close request");
        Running intro(
            home.start("/usr/bin/unshare", server.display(), {}, working, asShipped(program)));
        const unsigned long window = client.findWindow(settings["title"]);
        ASSERT_NE(window, 0u) << "no window titled \"" << settings["title"] << "\" was mapped; "
                              << home.printed();
        EXPECT_TRUE(client.waitForPixels(window, title, 20.0))
            << "the title picture never showed: "
            << describeDifference(client.windowPixels(window), title);
        if (byEscape) {
            client.sendKey(window, XK_Escape);
        } else {
            client.sendCloseRequest(window);
        }
        EXPECT_EQ(intro.waitForEnd(30.0), 0);
        EXPECT_EQ(home.printed(), "");
    }
}

// The program an Exec= value names, read as the desktop entry format says: first the value's
// escapes (\s, \n, \t, \r and a doubled backslash), then one argument in double quotes in
// which a quote, a backtick, a dollar and a backslash each take a backslash, and %% for %;
// empty when the value is not that one quoted argument.
std::string execProgram(const std::string& value) {
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char next = value[++i];
            unescaped += next == 's'   ? ' '
                         : next == 'n' ? '\n'
                         : next == 't' ? '\t'
                         : next == 'r' ? '\r'
                                       : next;
        } else {
            unescaped += value[i];
        }
    }
    if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"') {
        return {};
    }
    std::string program;
    for (std::size_t i = 1; i + 1 < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (c == '\\' && std::string_view("\"`$\\").find(unescaped[i + 1]) != std::string::npos) {
            program += unescaped[++i];
        } else if (c == '"') {
            return {};  // a second argument
        } else if (c == '%' && unescaped[i + 1] == '%') {
            program += unescaped[++i];
        } else {
            program += c;
        }
    }
    return program;
}

// Installed rather than unpacked: the intro with its data beside it, a command that links to
// it and a desktop entry that starts it where it was put, whatever the prefix's name holds.
TEST(Install, PutsTheIntroItsDataAndADesktopEntryUnderAPrefix) {
    for (const char* name : {"prefix", "pre fix", "it's \"odd\" $HOME `x` 100%"}) {
        SCOPED_TRACE(name);
        ScratchHome scratch;
        const std::string prefix = scratch.path() + "/" + std::string(name);
        Running install(
            scratch.start(CMAKE_COMMAND, "", {}, {}, {"--install", BUILD_DIR, "--prefix", prefix}));
        ASSERT_EQ(install.waitForEnd(60.0), 0) << scratch.printed();

        const std::string entry = readFile(prefix + "/share/applications/invitation.desktop");
        std::smatch exec;
        ASSERT_TRUE(std::regex_search(entry, exec, std::regex("\nExec=([^\n]+)\n"))) << entry;
        const fs::path program = execProgram(exec[1].str());
        EXPECT_EQ(access(program.c_str(), X_OK), 0) << exec[1].str();
        EXPECT_EQ(fs::canonical(prefix + "/bin/invitation"), fs::canonical(program));
        for (const char* file : {"data.kvz", "module.xm"}) {
            EXPECT_EQ(readFile((program.parent_path() / file).string()),
                      readFile(std::string(INTRO_DIR) + "/" + file))
                << file;
        }
    }
}

}  // namespace
