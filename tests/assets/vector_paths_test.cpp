// The vector path chosen at start-up against the features the system itself lists for the
// processor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/vector_paths.h"
#include "tests/support/missing_tool.h"

namespace {

// The first processor's flags line of /proc/cpuinfo, one flag per entry.
std::set<std::string> listedFlags() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            std::set<std::string> flags;
            for (std::string flag; words >> flag;) {
                flags.insert(flag);
            }
            return flags;
        }
    }
    return {};
}

// The paths the processor lists, widest first.
struct ListedPaths {
    bool avx2 = false;
    bool avx512 = false;
    VectorPath widest() const {
        return avx512 ? VectorPath::avx512 : avx2 ? VectorPath::avx2 : VectorPath::plain;
    }
};

ListedPaths listedPaths(const std::set<std::string>& flags) {
    const auto has = [&flags](const char* flag) { return flags.count(flag) > 0; };
    ListedPaths listed;
    listed.avx2 = X86_VECTOR_PATHS && has("avx2");
    listed.avx512 =
        listed.avx2 && has("avx512f") && has("avx512bw") && has("avx512dq") && has("avx512vl");
    return listed;
}

TEST(VectorPaths, StartUpTookThePathAskedOrTheWidestTheProcessorLists) {
    const std::set<std::string> flags = listedFlags();
    if (flags.empty()) {
        SKIP_FOR_MISSING("no processor flags in /proc/cpuinfo");
    }
    const ListedPaths listed = listedPaths(flags);
    const VectorPath expected = listed.widest();
    EXPECT_EQ(vectorPathName(widestVectorPath()), std::string(vectorPathName(expected)));
    // The suite may run with INVITATION_VECTOR_PATH set, to try every program on that path.
    const char* asked = std::getenv("INVITATION_VECTOR_PATH");
    const std::string askedWord = asked != nullptr ? asked : "";
    const bool askedListed = askedWord == "plain" || (askedWord == "avx2" && listed.avx2) ||
                             (askedWord == "avx512" && listed.avx512);
    EXPECT_EQ(vectorPathName(vectorPath), askedListed ? askedWord : vectorPathName(expected));
    EXPECT_EQ(startUpVectorPath().path, vectorPath);

    // Every path up to the widest is taken on request; one beyond it is refused and the path
    // taken before stays.
    const struct {
        VectorPath path;
        bool listed;
    } rows[] = {{VectorPath::plain, true},
                {VectorPath::avx2, listed.avx2},
                {VectorPath::avx512, listed.avx512}};
    VectorPath taken = vectorPath;
    for (const auto& row : rows) {
        EXPECT_EQ(useVectorPath(row.path), row.listed) << vectorPathName(row.path);
        taken = row.listed ? row.path : taken;
        EXPECT_EQ(vectorPath, taken) << vectorPathName(row.path);
    }
    useVectorPath(startUpVectorPath().path);
}

// What INVITATION_VECTOR_PATH's value makes start-up take and say: never a failure, at most
// one line, and nothing from the value reaching the terminal as a control.
TEST(VectorPaths, TheAskedPathIsTakenWhereTheProcessorHasIt) {
    const std::set<std::string> flags = listedFlags();
    if (flags.empty()) {
        SKIP_FOR_MISSING("no processor flags in /proc/cpuinfo");
    }
    const ListedPaths listed = listedPaths(flags);
    const std::string widest = vectorPathName(listed.widest());
    const std::string fallback = "; the pixel loops take the " + widest + " path.";
    const auto takes = [](const std::string& path) {
        return "INVITATION_VECTOR_PATH: the pixel loops take the " + path + " path.";
    };
    const struct {
        const char* asked;
        std::string path;
        std::string note;
    } rows[] = {
        {nullptr, widest, ""},
        {"", widest, ""},
        {"plain", "plain", takes("plain")},
        {"avx2", listed.avx2 ? "avx2" : widest,
         listed.avx2 ? takes("avx2")
                     : "INVITATION_VECTOR_PATH: this processor has no avx2 path" + fallback},
        {"avx512", listed.avx512 ? "avx512" : widest,
         listed.avx512 ? takes("avx512")
                       : "INVITATION_VECTOR_PATH: this processor has no avx512 path" + fallback},
        {"AVX2", widest,
         "INVITATION_VECTOR_PATH: \"AVX2\" is none of plain, avx2 and avx512" + fallback},
        {"avx2 ", widest,
         "INVITATION_VECTOR_PATH: \"avx2 \" is none of plain, avx2 and avx512" + fallback},
        {"\x1b]0;x\x07\xff", widest,
         "INVITATION_VECTOR_PATH: \"\\x1B]0;x\\x07\\xFF\" is none of plain, avx2 and avx512" +
             fallback},
        {"avx512avx512avx512avx512avx512", widest,
         "INVITATION_VECTOR_PATH: \"avx512avx512avx512avx512...\" is none of plain, avx2 and "
         "avx512" +
             fallback},
    };
    for (const auto& row : rows) {
        const std::string shown = row.asked == nullptr ? "(unset)" : row.asked;
        const VectorPathChoice choice = chooseVectorPath(row.asked);
        EXPECT_EQ(vectorPathName(choice.path), row.path) << shown;
        EXPECT_EQ(choice.note, row.note) << shown;
    }
}

}  // namespace
