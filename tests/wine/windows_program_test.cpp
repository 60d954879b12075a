// The Windows program as a file: it needs no DLL beyond those of a stock Windows desktop, and
// a second build of the same sources in another folder gives the same bytes.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/scratch_home.h"
#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

namespace {

const std::string program = WINDOWS_INTRO_DIR "/invitation.exe";

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The DLLs the program's import table names, in capitals.
std::set<std::string> importedDlls(const std::string& path) {
    std::set<std::string> names;
    const std::string listing = OBJDUMP " -p '" + path + "'";
    FILE* pipe = popen(listing.c_str(), "r");
    if (pipe == nullptr) {
        return names;
    }
    char line[512];
    const std::string marker = "DLL Name: ";
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string text = line;
        const std::size_t at = text.find(marker);
        if (at != std::string::npos) {
            text = text.substr(at + marker.size());
            text.erase(text.find_last_not_of(" \r\n") + 1);
            names.insert(upper(text));
        }
    }
    pclose(pipe);
    return names;
}

TEST(WindowsProgram, ImportsOnlyTheDllsOfAStockDesktop) {
    const std::set<std::string> allowed = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL",
                                           "WINMM.DLL",    "MSVCRT.DLL", "SHELL32.DLL"};
    const std::set<std::string> imported = importedDlls(program);
    ASSERT_FALSE(imported.empty()) << "no import table read from " << program;
    for (const std::string& name : imported) {
        EXPECT_TRUE(allowed.count(name) > 0) << program << " needs " << name;
    }
    // Its runtimes are linked in, not loaded.
    EXPECT_EQ(imported.count("LIBSTDC++-6.DLL") + imported.count("LIBWINPTHREAD-1.DLL"), 0u);
}

// A second build, configured afresh in a scratch folder, as a release is built elsewhere.
TEST(WindowsProgram, TwoBuildsGiveTheSameBytes) {
    ScratchHome scratch;
    const std::string second = scratch.path() + "/build";
    const int configured = waitForExit(
        startProgram(CMAKE_COMMAND, scratch.path(), "", scratch.path() + "/configure.txt", {},
                     {"-S", SOURCE_DIR, "-B", second, "-DCMAKE_TOOLCHAIN_FILE=" TOOLCHAIN_FILE,
                      "-DCMAKE_BUILD_TYPE=" BUILD_TYPE, "-DINVITATION_HOST_BUILD=" HOST_BUILD,
                      "-DINVITATION_PARTY=" PARTY_DIR, "-DINVITATION_XMP_SOURCE=" XMP_SOURCE,
                      "-DINVITATION_TESTS=OFF", "-DINVITATION_BENCH=OFF"}),
        300.0);
    ASSERT_EQ(configured, 0) << readFile(scratch.path() + "/configure.txt");
    const int built =
        waitForExit(startProgram(CMAKE_COMMAND, scratch.path(), "", scratch.path() + "/build.txt",
                                 {}, {"--build", second, "--target", "invitation", "-j", "4"}),
                    900.0);
    ASSERT_EQ(built, 0) << readFile(scratch.path() + "/build.txt");
    const std::string ours = readFile(program);
    ASSERT_FALSE(ours.empty());
    EXPECT_TRUE(ours == readFile(second + "/intro/invitation.exe"))
        << "the second build's invitation.exe differs";
}

}  // namespace
