// Where the intro looks for its files: the working folder first, its own folder only when the
// working folder has nothing of the name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/data_files.h"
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

}  // namespace
