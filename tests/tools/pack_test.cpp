// The release's packer: its archives read back by unzip and tar as they are, with the modes,
// owners, times and order it fixes, the same bytes whatever order the files come in, and its
// refusals; the command line with SOURCE_DATE_EPOCH.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/command_output.h"
#include "tests/support/scratch_home.h"
#include "tests/support/xvfb.h"
#include "tools/pack/pack.h"

namespace {

namespace fs = std::filesystem;

// Cuts text at its line ends, which are dropped. Blank lines inside stay, and a last line without
// its end counts, since min turns find's npos into the text's size. Neither an empty text nor a
// final line end adds an entry: for "a\nb\n" start goes 0, 2, 4 and stops at the size, giving a
// and b.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> found;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        found.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return found;
}

// Bytes deflate cannot shrink: a linear congruential sequence's high bytes.
std::string noise(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps at 32 bits, which is the sequence's modulus, and the fixed
        // start gives the same bytes on each run. The high byte is taken because the low bits of
        // such a sequence repeat after few steps.
        state = state * 1664525 + 1013904223;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A small release: a program, a text deflate shrinks, bytes it cannot, an empty file, an
// empty folder, a name of non-ASCII letters and a file deep in folders.
const std::vector<pack::Entry> sample = {
    {"top/run", "#!/bin/sh\necho hi\n", true},
    {"top/notes.txt", std::string(3000, 'a') + "the end\n"},
    {"top/lib/noise.bin", noise(5000)},
    {"top/empty", ""},
    {"top/nothing", {}, false, true},
    {"top/grüße.txt", "hello\n"},
    {"top/a/b/c/deep.txt", "deep\n"},
};
// 2026-01-01 00:00:01: an odd second, which a zip's two-second steps round down.
constexpr std::int64_t sampleTime = pack::defaultEpoch + 1;

// Gives each test its own scratch folder with a zip and a tar.gz of the same sample and time. A
// failed ASSERT in SetUp keeps the test body from running, so a body can count on both archives
// having been made.
class PackTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        const auto zip = pack::makeZip(sample, sampleTime, error);
        ASSERT_TRUE(zip) << error;
        const auto tarGz = pack::makeTarGz(sample, sampleTime, error);
        ASSERT_TRUE(tarGz) << error;
        zipPath = scratch.path() + "/sample.zip";
        tarPath = scratch.path() + "/sample.tar.gz";
        writeFile(zipPath, *zip);
        writeFile(tarPath, *tarGz);
    }

    ScratchHome scratch;
    std::string zipPath;
    std::string tarPath;
};

TEST_F(PackTest, ZipReadsBackWithItsModesTimeMethodsAndOrder) {
    int status = -1;
    commandOutput("unzip -tq '" + zipPath + "'", &status);
    EXPECT_EQ(status, 0) << "unzip -t finds the zip broken";
    // zipinfo's long listing, times in UTC: mode, made on Unix, size, text or binary, packed
    // size, method, time and name.
    const std::vector<std::string> listed =
        lines(commandOutput("TZ=UTC unzip -Z -l -T '" + zipPath + "' | sed -n '/^[d-]/p'"));
    // Entries are in order of path, each folder ahead of what it holds, and folders the sample
    // only implies, such as top/a/, get entries of their own. The 3000 letters and 8 more bytes of
    // notes.txt make 3008 and are deflated to 32; the noise and the short texts are stored as they
    // are. The second 01 of sampleTime reads back as 00.
    const std::vector<std::string> expected = {
        "drwxr-xr-x  3.0 unx        0 b-        0 stor 20260101.000000 top/",
        "drwxr-xr-x  3.0 unx        0 b-        0 stor 20260101.000000 top/a/",
        "drwxr-xr-x  3.0 unx        0 b-        0 stor 20260101.000000 top/a/b/",
        "drwxr-xr-x  3.0 unx        0 b-        0 stor 20260101.000000 top/a/b/c/",
        "-rw-r--r--  3.0 unx        5 b-        5 stor 20260101.000000 top/a/b/c/deep.txt",
        "-rw-r--r--  3.0 unx        0 b-        0 stor 20260101.000000 top/empty",
        "-rw-r--r--  3.0 unx        6 b-        6 stor 20260101.000000 top/grüße.txt",
        "drwxr-xr-x  3.0 unx        0 b-        0 stor 20260101.000000 top/lib/",
        "-rw-r--r--  3.0 unx     5000 b-     5000 stor 20260101.000000 top/lib/noise.bin",
        "-rw-r--r--  3.0 unx     3008 b-       32 defN 20260101.000000 top/notes.txt",
        "drwxr-xr-x  3.0 unx        0 b-        0 stor 20260101.000000 top/nothing/",
        "-rwxr-xr-x  3.0 unx       18 b-       18 stor 20260101.000000 top/run",
    };
    EXPECT_EQ(listed, expected);
    for (const pack::Entry& entry : sample) {
        if (!entry.folder) {
            // unzip -p prints the file's bytes and nothing else. The comparison is made inside
            // EXPECT_TRUE, so a mismatch prints the path and not 5000 bytes of noise.
            EXPECT_TRUE(commandOutput("unzip -p '" + zipPath + "' '" + entry.path + "'") ==
                        entry.bytes)
                << entry.path;
        }
    }
}

TEST_F(PackTest, TarGzReadsBackWithItsModesOwnersTimeAndOrder) {
    const std::vector<std::string> listed =
        lines(commandOutput("TZ=UTC tar -tzv --full-time -f '" + tarPath + "'"));
    // The same twelve entries in the same order as in the zip, but a tar keeps whole seconds, so
    // 00:00:01 stays. The owner is 0/0 whoever runs the test.
    const std::vector<std::string> expected = {
        "drwxr-xr-x 0/0               0 2026-01-01 00:00:01 top/",
        "drwxr-xr-x 0/0               0 2026-01-01 00:00:01 top/a/",
        "drwxr-xr-x 0/0               0 2026-01-01 00:00:01 top/a/b/",
        "drwxr-xr-x 0/0               0 2026-01-01 00:00:01 top/a/b/c/",
        "-rw-r--r-- 0/0               5 2026-01-01 00:00:01 top/a/b/c/deep.txt",
        "-rw-r--r-- 0/0               0 2026-01-01 00:00:01 top/empty",
        "-rw-r--r-- 0/0               6 2026-01-01 00:00:01 top/grüße.txt",
        "drwxr-xr-x 0/0               0 2026-01-01 00:00:01 top/lib/",
        "-rw-r--r-- 0/0            5000 2026-01-01 00:00:01 top/lib/noise.bin",
        "-rw-r--r-- 0/0            3008 2026-01-01 00:00:01 top/notes.txt",
        "drwxr-xr-x 0/0               0 2026-01-01 00:00:01 top/nothing/",
        "-rwxr-xr-x 0/0              18 2026-01-01 00:00:01 top/run",
    };
    EXPECT_EQ(listed, expected);
    // gzip finds its own check sums right, and the header names no file and no time.
    int status = -1;
    commandOutput("gzip -t '" + tarPath + "'", &status);
    EXPECT_EQ(status, 0);
    // The literal holds zero bytes, so its length is given; without it the string would end after
    // three bytes.
    EXPECT_EQ(readFile(tarPath).substr(0, 10), std::string("\x1F\x8B\x08\0\0\0\0\0\x02\x03", 10));
    for (const pack::Entry& entry : sample) {
        if (!entry.folder) {
            EXPECT_TRUE(commandOutput("tar -xzOf '" + tarPath + "' '" + entry.path + "'") ==
                        entry.bytes)
                << entry.path;
        }
    }
}

// The order the caller lists the files in, and folders named or left implied, change nothing.
TEST_F(PackTest, TheSameFilesInAnyOrderGiveTheSameBytes) {
    std::vector<pack::Entry> shuffled(sample.rbegin(), sample.rend());
    // After the swap the list is neither in the sample's order nor its exact reverse.
    std::swap(shuffled[1], shuffled[4]);
    // The noise file already implies top/lib; naming the folder as well must give neither a second
    // entry nor an error.
    shuffled.push_back({"top/lib", {}, false, true});
    std::string error;
    EXPECT_TRUE(pack::makeZip(shuffled, sampleTime, error) == readFile(zipPath));
    EXPECT_TRUE(pack::makeTarGz(shuffled, sampleTime, error) == readFile(tarPath));
    // And the time is in the bytes: another gives other archives.
    EXPECT_FALSE(pack::makeZip(sample, sampleTime + 2, error) == readFile(zipPath));
    // A tar holds whole seconds, so one more is enough here. The zip above is moved by two, a full
    // step of its clock: 00:00:01 is held as 00 and 00:00:03 as 02.
    EXPECT_FALSE(pack::makeTarGz(sample, sampleTime + 1, error) == readFile(tarPath));
}

TEST(Pack, RefusesPathsNoArchiveShouldHold) {
    const std::string longName = "top/" + std::string(101, 'n');
    // Paths are refused, not tidied: top//twice is not packed as top/twice. makeTarGz has to
    // refuse each row, makeZip only those with zipRefuses set.
    const struct {
        std::vector<pack::Entry> entries;
        const char* said;
        bool zipRefuses;
    } cases[] = {
        {{{"", "x"}}, "\"\" is not a path inside an archive", true},
        {{{"/etc/passwd", "x"}}, "\"/etc/passwd\" is not a path inside an archive", true},
        {{{"top/../escape", "x"}}, "\"top/../escape\" is not a path inside an archive", true},
        {{{"top/./here", "x"}}, "\"top/./here\" is not a path inside an archive", true},
        {{{"top//twice", "x"}}, "\"top//twice\" is not a path inside an archive", true},
        {{{"top/folder/", "x"}}, "\"top/folder/\" is not a path inside an archive", true},
        {{{"top/a", "x"}, {"top/a", "y"}}, "\"top/a\" is given twice", true},
        {{{"top/a", "x"}, {"top/a/b", "y"}}, "\"top/a\" is both a file and a folder", true},
        {{{"top/a", "x"}, {"top/a", {}, false, true}},
         "\"top/a\" is both a file and a folder",
         true},
        // A zip holds any name; a tar's last part is at most 100 bytes.
        {{{longName, "x"}}, "is too long a name for a tar archive", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        std::string error;
        EXPECT_FALSE(pack::makeTarGz(c.entries, pack::defaultEpoch, error));
        EXPECT_NE(error.find(c.said), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        error.clear();
        // The ! turns a missing archive into true, so the last row checks that the zip is made
        // where the tar was refused. The error is cleared first, or a failure here could show the
        // tar's message.
        EXPECT_EQ(!pack::makeZip(c.entries, pack::defaultEpoch, error), c.zipRefuses) << error;
    }
}

// A long path splits into a tar header's prefix and name, and reads back whole.
TEST(Pack, ALongPathSplitsIntoPrefixAndName) {
    // The path is 216 bytes, with one place to split it. At the last slash the prefix is 4 + 60 +
    // 1 + 60 = 125 bytes, within its 155, and the name 90, within its 100. One slash earlier the
    // name would be 60 + 1 + 90 = 151.
    const std::string path =
        "top/" + std::string(60, 'p') + "/" + std::string(60, 'q') + "/" + std::string(90, 'n');
    std::string error;
    const auto tarGz = pack::makeTarGz({{path, "long\n"}}, pack::defaultEpoch, error);
    ASSERT_TRUE(tarGz) << error;
    ScratchHome scratch;
    writeFile(scratch.path() + "/long.tar.gz", *tarGz);
    EXPECT_EQ(commandOutput("tar -xzOf '" + scratch.path() + "/long.tar.gz' '" + path + "'"),
              "long\n");
}

TEST(Pack, ReadsSourceDateEpochStrictly) {
    // Both limits are tried from either side, one second apart, and the twenty nines are more than
    // 64 bits hold. A text with a sign, a space, a line end, a fraction or letters must be refused
    // whole, not read up to the first odd character. An epoch of 0 can stand for refusal because 0
    // is itself out of range.
    const struct {
        const char* text;
        std::int64_t epoch;  // 0: refused
    } cases[] = {
        {"1767225600", 1767225600},
        {"315532800", pack::firstEpoch},
        {"4354819199", pack::lastEpoch},
        {"315532799", 0},
        {"4354819200", 0},
        {"99999999999999999999", 0},
        {"", 0},
        {"0", 0},
        {"-1", 0},
        {"+1767225600", 0},
        {" 1767225600", 0},
        {"1767225600\n", 0},
        {"1.5e9", 0},
        {"now", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto epoch = pack::parseEpoch(c.text, error);
        if (c.epoch == 0) {
            EXPECT_FALSE(epoch);
            EXPECT_NE(error.find("SOURCE_DATE_EPOCH"), std::string::npos) << error;
            // One of the texts ends in a line end of its own, which must not reach the message as
            // it is.
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        } else {
            EXPECT_EQ(epoch, c.epoch) << error;
        }
    }
}

// The command line packs a folder as it is on disk, whatever modes and times its files have.
TEST(PackRelease, PacksAFolderWithFixedModesAndTheTimeOfSourceDateEpoch) {
    ScratchHome scratch;
    // The archives take the folder's own last name as their top, here with a space in it, and
    // nothing of the path above it.
    const std::string folder = scratch.path() + "/its top";
    fs::create_directories(folder + "/lib");
    fs::create_directories(folder + "/empty");
    writeFile(folder + "/invitation", "program");
    writeFile(folder + "/lib/readme.txt", "text");
    // The modes on disk are the wrong way round: the text may be executed and the program may not.
    // The modes expected below can then come only from the packer and its --executable argument.
    fs::permissions(folder + "/lib/readme.txt", fs::perms::owner_all);
    fs::permissions(folder + "/invitation", fs::perms::owner_read | fs::perms::owner_write);
    const struct {
        // Not set and set to nothing differ: the first takes the default time, the second is
        // refused.
        const char* epoch;  // nullptr: not set
        int status;
        const char* said;  // what the one line of standard error holds
    } cases[] = {
        {nullptr, 0, ""},
        {"1800000000", 0, ""},
        {"123", 1, "packrelease: SOURCE_DATE_EPOCH is 123, outside the times a zip holds"},
        {"", 1, "packrelease: SOURCE_DATE_EPOCH is \"\", not a number"},
        {"soon", 1, "packrelease: SOURCE_DATE_EPOCH is \"soon\", not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epoch == nullptr ? "unset" : c.epoch);
        const std::string zip = scratch.path() + "/out.zip";
        const std::string tarGz = scratch.path() + "/out.tar.gz";
        // The earlier case's archives go first, or a refused run would seem to have written them.
        fs::remove(zip);
        fs::remove(tarGz);
        std::vector<std::string> environment;
        if (c.epoch != nullptr) {
            environment.push_back(std::string("SOURCE_DATE_EPOCH=") + c.epoch);
        }
        Running pack(scratch.start(PACKRELEASE, "", environment, {},
                                   {"--executable", "invitation", folder, zip, tarGz}));
        // The wait comes before the output is read, and a wrong status ends the test, since the
        // checks that follow depend on which way the run went.
        ASSERT_EQ(pack.waitForEnd(30.0), c.status) << scratch.printed();
        const std::string said = scratch.printed();
        if (c.status != 0) {
            // rfind from position 0 can match only at the start, so this asks that the line begins
            // with said.
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            EXPECT_FALSE(fs::exists(zip));
            EXPECT_FALSE(fs::exists(tarGz));
            continue;
        }
        EXPECT_EQ(said, "");
        const std::string time = c.epoch == nullptr ? "2026-01-01 00:00:00" : "2027-01-15 08:00:00";
        EXPECT_EQ(lines(commandOutput("TZ=UTC tar -tzv --full-time -f '" + tarGz + "'")),
                  (std::vector<std::string>{
                      "drwxr-xr-x 0/0               0 " + time + " its top/",
                      "drwxr-xr-x 0/0               0 " + time + " its top/empty/",
                      "-rwxr-xr-x 0/0               7 " + time + " its top/invitation",
                      "drwxr-xr-x 0/0               0 " + time + " its top/lib/",
                      "-rw-r--r-- 0/0               4 " + time + " its top/lib/readme.txt",
                  }));
        // The -Z1 listing is bare names in archive order; the empty folder needs its own entry, as
        // no file implies it.
        EXPECT_EQ(lines(commandOutput("unzip -Z1 '" + zip + "'")),
                  (std::vector<std::string>{"its top/", "its top/empty/", "its top/invitation",
                                            "its top/lib/", "its top/lib/readme.txt"}));
    }
}

TEST(PackRelease, RefusesWhatItCannotPack) {
    ScratchHome scratch;
    const std::string folder = scratch.path() + "/top";
    fs::create_directories(folder);
    writeFile(folder + "/file", "x");
    const struct {
        std::vector<std::string> arguments;
        // 2 is for a command line without an archive to write, 1 for a request that is understood
        // and refused.
        int status;
        const char* said;
    } cases[] = {
        {{folder}, 2, "usage: packrelease"},
        {{folder, scratch.path() + "/out.rar"}, 1, "the name ends in neither .zip nor .tar.gz"},
        {{scratch.path() + "/missing", scratch.path() + "/out.zip"}, 1, "not a folder"},
        {{"--executable", "nothing", folder, scratch.path() + "/out.zip"},
         1,
         "no such file to mark executable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        Running pack(scratch.start(PACKRELEASE, "", {}, {}, c.arguments));
        EXPECT_EQ(pack.waitForEnd(30.0), c.status);
        const std::string said = scratch.printed();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // No archive may stay behind, even in the last case, where the folder is good and only the
        // name to mark is wrong.
        EXPECT_FALSE(fs::exists(scratch.path() + "/out.zip"));
    }
    // A link inside the folder is neither a file nor a folder the release could hold.
    fs::create_symlink("/etc/passwd", folder + "/link");
    // The link is made after the loop, so that the cases above are refused for their own reasons.
    // It points at a regular file, so a packer that followed it would have taken it for one.
    Running pack(scratch.start(PACKRELEASE, "", {}, {}, {folder, scratch.path() + "/out.zip"}));
    EXPECT_EQ(pack.waitForEnd(30.0), 1);
    EXPECT_NE(scratch.printed().find("link: neither a file nor a folder"), std::string::npos)
        << scratch.printed();
}

}  // namespace
