// Every program that writes files, run for real in a shared folder where another user has
// planted links under the names it writes: the files the links point to keep their bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/assets/temp_folder.h"
#include "tests/support/missing_tool.h"

namespace {

namespace fs = std::filesystem;

const std::string intro = INTRO_DIR;
const std::string party = DEFAULT_PARTY;

std::string readText(const fs::path& path) {
    const auto bytes = readBytes(path.string());
    return {bytes.begin(), bytes.end()};
}

// text with its first "{name}" replaced by value.
std::string filledIn(std::string text, const std::string& name, const std::string& value) {
    const std::size_t at = text.find(name);
    return at == std::string::npos ? text : text.replace(at, name.size(), value);
}

struct Finished {
    int status = -1;
    std::string printed;  // standard error
};

// How the child starts the program: with a link planted at link (naming its own pid, which
// the program keeps across exec) to target, and with descriptor closed.
struct Start {
    std::string link;
    std::string target;
    int closed = -1;
};

// Runs argv with its standard error kept in folder and its standard output discarded.
Finished run(const std::vector<std::string>& argv, const fs::path& folder, const Start& start) {
    const std::string printed = (folder / "printed.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
        if ((!start.link.empty() &&
             symlink(start.target.c_str(),
                     filledIn(start.link, "{pid}", std::to_string(getpid())).c_str()) != 0) ||
            !std::freopen("/dev/null", "w", stdout) ||
            !std::freopen(printed.c_str(), "w", stderr)) {
            _exit(126);
        }
        if (start.closed >= 0) {
            close(start.closed);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    Finished finished;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        finished.status = WEXITSTATUS(status);
    }
    finished.printed = readText(printed);
    return finished;
}

bool haveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null") == 0;
}

struct Writer {
    const char* name;
    // "{out}" in an argument stands for the folder the program writes into.
    std::vector<std::string> argv;
    // The file written, in {out}, and the name of its part file beside it ("" for none).
    std::string file;
    std::string part;
    // A link under the part file's name ends the run with one line: the capture's names are
    // its own and never stale, while the tools, run by the build, make theirs afresh.
    bool partRefused;
    bool needsFfmpeg = false;
};

void PrintTo(const Writer& writer, std::ostream* out) {
    *out << writer.name;
}

std::vector<std::string> capture(std::vector<std::string> args) {
    args.insert(args.begin(),
                {CAPTURE_PROGRAM, "--data", intro + "/data.kvz", "--module", intro + "/module.xm"});
    return args;
}

class PlantedLinkTest : public testing::TestWithParam<Writer> {};

TEST_P(PlantedLinkTest, NeverWritesThroughIt) {
    const Writer& writer = GetParam();
    if (writer.needsFfmpeg && !haveFfmpeg()) {
        SKIP_FOR_MISSING("ffmpeg is not installed");
    }
    for (const bool atPart : {true, false}) {
        if (atPart && writer.part.empty()) {
            continue;
        }
        SCOPED_TRACE(atPart ? "link under the part file's name" : "link under the file's name");
        TempFolder out;
        TempFolder other;
        ASSERT_FALSE(out.path().empty() || other.path().empty());
        const std::string victim = other.file("their-file");
        const std::string theirs = "another user's file\n";
        writeBytes(victim, {theirs.begin(), theirs.end()});
        std::vector<std::string> argv;
        for (const std::string& arg : writer.argv) {
            argv.push_back(filledIn(arg, "{out}", out.path().string()));
        }
        const fs::path file = out.path() / writer.file;
        const Finished finished =
            run(argv, other.path(), {(atPart ? out.path() / writer.part : file).string(), victim});
        EXPECT_TRUE(readText(victim) == theirs) << "written through the link";
        if (atPart && writer.partRefused) {
            EXPECT_EQ(finished.status, 1) << finished.printed;
            EXPECT_NE(finished.printed.find("cannot"), std::string::npos) << finished.printed;
            EXPECT_EQ(std::count(finished.printed.begin(), finished.printed.end(), '\n'), 1)
                << finished.printed;
        } else {
            EXPECT_EQ(finished.status, 0) << finished.printed;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << file;
            EXPECT_GT(fs::file_size(file), theirs.size()) << file;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, PlantedLinkTest,
    testing::Values(
        Writer{"CapturePngFrame", capture({"--until", "0", "--frames", "0", "--out", "{out}"}),
               "frame-000000.png", "frame-000000.png.part-{pid}-0", true},
        Writer{"CaptureBgrxFrame",
               capture({"--until", "0", "--frames", "0", "--format", "bgrx", "--out", "{out}"}),
               "frame-000000.bgrx", "frame-000000.bgrx.part-{pid}", true},
        Writer{"CaptureScreenshot", capture({"--screenshot", "{out}/shot.png", "--frame", "0"}),
               "shot.png", "shot.png.part-{pid}-0", true},
        Writer{"CaptureContactSheet", capture({"--contact-sheet", "{out}/sheet.png"}), "sheet.png",
               "sheet.png.part-{pid}-0", true},
        // The video's work files are in a private folder of their own; only its name is
        // shared.
        Writer{"CaptureVideo", capture({"--until", "5", "--video", "{out}/video.mkv"}), "video.mkv",
               "", false, true},
        Writer{"MakedataArchive", {MAKEDATA, party, "{out}"}, "data.kvz", "data.kvz.part", false},
        Writer{"MakedataPreview",
               {MAKEDATA, party, "{out}", "{out}"},
               "title.png",
               "title.png.part-{pid}-0",
               true},
        Writer{"Makemodule",
               {MAKEMODULE, party + "/song.txt", "{out}/module.xm"},
               "module.xm",
               "module.xm.part",
               false},
        Writer{"PartyblockSource",
               {PARTYBLOCK, "source", party + "/settings.txt", party + "/invitation.txt",
                "{out}/block.cpp"},
               "block.cpp",
               "block.cpp.part",
               false},
        Writer{"PartyblockFill",
               {PARTYBLOCK, "fill", party + "/settings.txt", party + "/invitation.txt",
                CAPTURE_PROGRAM, "{out}/filled"},
               "filled",
               "filled.part",
               false},
        Writer{"MakereleaseText",
               {MAKERELEASE, party + "/settings.txt", "{out}"},
               "file_id.diz",
               "file_id.diz.part",
               false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace

namespace {

struct ClosedCase {
    const char* name;
    std::vector<std::string> argv;  // "{out}" as above
    int closed;
    std::string file;  // what the run makes in {out}
    bool needsFfmpeg = false;
};

void PrintTo(const ClosedCase& c, std::ostream* out) {
    *out << c.name;
}

class ClosedStreamTest : public testing::TestWithParam<ClosedCase> {};

// Started without one of its standard streams, a program does its work as ever: what it
// prints there is lost, and nothing it opens takes the stream's place.
TEST_P(ClosedStreamTest, DoesItsWork) {
    const ClosedCase& c = GetParam();
    if (c.needsFfmpeg && !haveFfmpeg()) {
        SKIP_FOR_MISSING("ffmpeg is not installed");
    }
    TempFolder out;
    TempFolder kept;
    std::vector<std::string> argv;
    for (const std::string& arg : c.argv) {
        argv.push_back(filledIn(arg, "{out}", out.path().string()));
    }
    Start start;
    start.closed = c.closed;
    const Finished finished = run(argv, kept.path(), start);
    EXPECT_EQ(finished.status, 0) << finished.printed;
    EXPECT_EQ(finished.printed, "");
    if (!c.file.empty()) {
        EXPECT_GT(fs::file_size(out.path() / c.file), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStreamTest,
    testing::Values(
        ClosedCase{"CaptureWithoutOutput",
                   capture({"--until", "0", "--frames", "0", "--format", "bgrx", "--out", "{out}"}),
                   1, "frame-000000.bgrx"},
        ClosedCase{"CaptureWithoutError",
                   capture({"--until", "0", "--frames", "0", "--out", "{out}"}), 2,
                   "frame-000000.png"},
        ClosedCase{"CaptureVideoWithoutInput",
                   capture({"--until", "5", "--video", "{out}/video.mkv"}), 0, "video.mkv", true},
        ClosedCase{
            "MakereleaseWithoutOutput", {MAKERELEASE, "--stem", party + "/settings.txt"}, 1, ""},
        ClosedCase{"MakedataWithoutError", {MAKEDATA, party, "{out}"}, 2, "data.kvz"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
