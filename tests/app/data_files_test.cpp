// Where the intro looks for its files: the working folder first, its own folder only when the
// working folder has nothing of the name.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/data_files.h"
#include "platform/platform.h"
#include "tests/support/scratch_home.h"

namespace {

namespace fs = std::filesystem;

enum class Entry { none, file, folder, brokenLink };

void make(const fs::path& path, Entry entry) {
    switch (entry) {
        case Entry::none:
            break;
        case Entry::file:
            std::ofstream(path) << "x";
            break;
        case Entry::folder:
            fs::create_directory(path);
            break;
        case Entry::brokenLink:
            fs::create_symlink("nowhere", path);
            break;
    }
}

enum class Found { inWorking, besideProgram };

struct Lookup {
    const char* name;
    Entry inWorking;
    Entry besideProgram;
    bool programFolderKnown;
    Found expected;
};

void PrintTo(const Lookup& lookup, std::ostream* out) {
    *out << lookup.name;
}

class DataFilesTest : public testing::TestWithParam<Lookup> {};

TEST_P(DataFilesTest, FindsTheFileWhereItShouldBeRead) {
    const Lookup& lookup = GetParam();
    ScratchHome scratch;
    const fs::path working = fs::path(scratch.path()) / "working";
    const fs::path program = fs::path(scratch.path()) / "program";
    fs::create_directory(working);
    fs::create_directory(program);
    make(working / "data.kvz", lookup.inWorking);
    make(program / "data.kvz", lookup.besideProgram);

    const fs::path before = fs::current_path();
    fs::current_path(working);
    const std::string found = findDataFile("data.kvz", lookup.programFolderKnown ? program : "");
    fs::current_path(before);

    EXPECT_EQ(found,
              ((lookup.expected == Found::inWorking ? working : program) / "data.kvz").string());
}

INSTANTIATE_TEST_SUITE_P(Folders, DataFilesTest,
                         testing::Values(Lookup{"InBothTheWorkingFolderWins", Entry::file,
                                                Entry::file, true, Found::inWorking},
                                         Lookup{"OnlyBesideTheProgram", Entry::none, Entry::file,
                                                true, Found::besideProgram},
                                         Lookup{"NowhereNamesTheProgramsFolder", Entry::none,
                                                Entry::none, true, Found::besideProgram},
                                         Lookup{"AFolderOfTheNameIsNotPassedOver", Entry::folder,
                                                Entry::file, true, Found::inWorking},
                                         Lookup{"ABrokenLinkIsNotPassedOver", Entry::brokenLink,
                                                Entry::file, true, Found::inWorking},
                                         Lookup{"ProgramFolderUnknown", Entry::none, Entry::file,
                                                false, Found::inWorking}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The real program's folder: this test's own, which holds no data.kvz.
TEST(DataFiles, ReadsTheProgramsFolderFromTheSystem) {
    ScratchHome scratch;
    const fs::path before = fs::current_path();
    fs::current_path(scratch.path());
    const std::string found = findDataFile("no-such-file.kvz");
    fs::current_path(before);
    EXPECT_EQ(found, (fs::canonical("/proc/self/exe").parent_path() / "no-such-file.kvz").string());
}

// programFolder in a child of this test started by the name startedAs in workingFolder, with
// /proc covered by an empty file system of the child's own mount namespace when coverProc is
// set, as on a system that names no running program's file; "child failed" and its status when
// the child could not get there.
std::string folderSeen(const std::string& startedAs, const fs::path& workingFolder,
                       bool coverProc) {
    int ends[2];
    if (pipe(ends) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // Private mounts, so that the covering never reaches the test's own namespace.
        if (coverProc && unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            _exit(3);
        }
        if (coverProc && (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                          mount("none", "/proc", "tmpfs", 0, nullptr) != 0)) {
            _exit(4);
        }
        if (chdir(workingFolder.c_str()) != 0) {
            _exit(5);
        }
        std::string name = startedAs;
        char* argv[] = {name.data(), nullptr};
        commandLine(1, argv);
        const std::string folder = programFolder().string();
        const bool written =
            write(ends[1], folder.data(), folder.size()) == static_cast<ssize_t>(folder.size());
        _exit(written ? 0 : 6);
    }
    close(ends[1]);
    std::string folder;
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
        folder.append(buffer, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child failed with status " + std::to_string(status);
    }
    return folder;
}

// Where the system names no running program's file, the name the program was started by tells
// its folder when it holds a slash, through links to the program's own; a bare name, found on
// PATH, tells none. Where the system names the file, the name started by does not matter.
TEST(DataFiles, TakesTheProgramsFolderFromItsNameWhereTheSystemTellsNone) {
    ScratchHome scratch;
    const fs::path program = fs::weakly_canonical(PROGRAM_FILE);
    const fs::path folder = program.parent_path();
    const fs::path link = fs::path(scratch.path()) / "invitation";
    fs::create_symlink(program, link);
    const fs::path relative = fs::path(folder.filename()) / program.filename();
    const struct {
        const char* name;
        std::string startedAs;
        fs::path workingFolder;
        bool coverProc;
        std::string expected;
    } rows[] = {
        {"NamedBySystem", "/nowhere/invitation", scratch.path(), false, folder.string()},
        {"AbsoluteName", program.string(), scratch.path(), true, folder.string()},
        {"RelativeName", relative.string(), folder.parent_path(), true, folder.string()},
        {"ThroughALink", link.string(), scratch.path(), true, folder.string()},
        {"BareName", "invitation", scratch.path(), true, ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(folderSeen(row.startedAs, row.workingFolder, row.coverProc), row.expected)
            << row.name;
    }
}

}  // namespace
