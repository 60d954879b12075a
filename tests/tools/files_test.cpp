// Every party file is read through one reader: only a regular file, never through a link, and
// never one larger than its kind may be; anything else is one line naming the file.
#include "tools/party/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/assets/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// One way a path can look to the reader, with the outcome expected of it. The file is made inside
// the test, in a folder of its own, so the cases cannot disturb one another.
struct SourceCase {
    const char* name;
    // Makes what is read, and says its path.
    std::function<std::string(const TempFolder&)> make;
    std::string error;  // after "<path>"; empty when it reads as "twelve bytes"
};

// GoogleTest finds this overload by the parameter's type and prints the case's name in failure
// messages, where it would otherwise dump the struct's bytes.
void PrintTo(const SourceCase& c, std::ostream* out) {
    *out << c.name;
}

// Exactly the length of "twelve bytes", so the first case sits on the limit and the 13 bytes of
// "twelve bytes!" are the smallest size beyond it.
constexpr std::uintmax_t limit = 12;

std::string aFile(const TempFolder& folder, const std::string& bytes) {
    // The stream is a temporary, closed and flushed at the end of this statement, so the bytes are
    // on disk before the path is returned.
    std::ofstream(folder.file("real.txt"), std::ios::binary) << bytes;
    return folder.file("real.txt");
}

class PartySources : public testing::TestWithParam<SourceCase> {};

// An empty expected error stands for success, and the content is then compared too. Otherwise the
// whole message must equal the path as passed in plus the case's ending, so a differently spelled
// path or any extra text fails.
TEST_P(PartySources, AreRegularFilesWithinTheirLimitOrOneLineNamingThem) {
    TempFolder folder;
    const std::string path = GetParam().make(folder);
    std::string error;
    const auto read = party::readSource(path, limit, error);
    if (GetParam().error.empty()) {
        // Stops here on failure, since the next line dereferences the result.
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(*read, "twelve bytes");
    } else {
        EXPECT_FALSE(read);
        EXPECT_EQ(error, path + GetParam().error);
    }
}

const std::string aLink = ": is a link; a party folder takes only regular files (copy the file in)";
const std::string notRegular = ": is not a regular file (a device, a pipe or a socket)";

// The last argument turns each case's name into part of the test's name, so names must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Files, PartySources,
    testing::Values(SourceCase{"ARegularFileAtTheLimit",
                               [](const TempFolder& f) { return aFile(f, "twelve bytes"); }, ""},
                    SourceCase{"OneByteOverTheLimit",
                               [](const TempFolder& f) { return aFile(f, "twelve bytes!"); },
                               ": 13 bytes; such a file holds at most 12"},
                    SourceCase{"ALinkToARegularFile",
                               [](const TempFolder& f) {
                                   // The target would read without error on its own, so the
                                   // refusal can only come from the link.
                                   fs::create_symlink(aFile(f, "twelve bytes"), f.file("link.txt"));
                                   return f.file("link.txt");
                               },
                               aLink},
                    SourceCase{"ALinkToASystemFile",
                               [](const TempFolder& f) {
                                   // The target lies outside the folder, yet the message must name
                                   // the link and not where it points.
                                   fs::create_symlink("/etc/passwd", f.file("release.txt"));
                                   return f.file("release.txt");
                               },
                               aLink},
                    SourceCase{"ALinkToNothing",
                               [](const TempFolder& f) {
                                   // The target is never made. Following the link would find no
                                   // file, so expecting the link message here shows that the link
                                   // itself is examined first.
                                   fs::create_symlink(f.file("nowhere"), f.file("link.txt"));
                                   return f.file("link.txt");
                               },
                               aLink},
                    // Opened for reading, a pipe would wait for a writer for ever.
                    SourceCase{"APipe",
                               [](const TempFolder& f) {
                                   // Nothing ever opens the writing end, so the case finishes only
                                   // if the reader tells the pipe's type without a blocking open.
                                   mkfifo(f.file("module.xm").c_str(), 0600);
                                   return f.file("module.xm");
                               },
                               notRegular},
                    SourceCase{"ADevice",
                               [](const TempFolder&) { return std::string("/dev/zero"); },
                               notRegular},
                    SourceCase{"AFolder", [](const TempFolder& f) { return f.path().string(); },
                               ": is a folder, not a file"},
                    SourceCase{"NothingThere",
                               [](const TempFolder& f) { return f.file("none.txt"); },
                               ": not a readable file"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
