// The vector path chosen at start-up against the features the system itself lists for the
// processor.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/vector_paths.h"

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

TEST(VectorPaths, StartUpTookTheWidestPathTheProcessorLists) {
    const std::set<std::string> flags = listedFlags();
    if (flags.empty()) {
        GTEST_SKIP() << "no processor flags in /proc/cpuinfo";
    }
    const auto has = [&flags](const char* flag) { return flags.count(flag) > 0; };
    const bool avx2 = X86_VECTOR_PATHS && has("avx2");
    const bool avx512 =
        avx2 && has("avx512f") && has("avx512bw") && has("avx512dq") && has("avx512vl");
    const VectorPath expected = avx512 ? VectorPath::avx512
                                : avx2 ? VectorPath::avx2
                                       : VectorPath::plain;
    EXPECT_EQ(vectorPathName(vectorPath), std::string(vectorPathName(expected)));

    // Every path up to the widest is taken on request; one beyond it is refused and the path
    // taken before stays.
    const struct {
        VectorPath path;
        bool listed;
    } rows[] = {{VectorPath::plain, true}, {VectorPath::avx2, avx2}, {VectorPath::avx512, avx512}};
    VectorPath taken = vectorPath;
    for (const auto& row : rows) {
        EXPECT_EQ(useVectorPath(row.path), row.listed) << vectorPathName(row.path);
        taken = row.listed ? row.path : taken;
        EXPECT_EQ(vectorPath, taken) << vectorPathName(row.path);
    }
    useVectorPath(expected);
}

}  // namespace
