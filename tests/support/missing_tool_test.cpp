// A test that lacks a tool skips, and fails instead where INVITATION_REQUIRE_TOOLS is set: the
// probe program's one such test, run with each setting of the switch.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct SwitchCase {
    const char* name;
    const char* setting;  // nullptr: unset
    bool fails;
};

class MissingToolTest : public testing::TestWithParam<SwitchCase> {};

TEST_P(MissingToolTest, SkipsOrFailsAsTheSwitchSays) {
    const SwitchCase& switchCase = GetParam();
    // The setting goes into this process's own environment, which the shell that popen starts, and
    // the probe under it, inherit. Each case sets or unsets it first, so nothing is left over from
    // the case before.
    if (switchCase.setting == nullptr) {
        unsetenv("INVITATION_REQUIRE_TOOLS");
    } else {
        setenv("INVITATION_REQUIRE_TOOLS", switchCase.setting, 1);
    }
    FILE* probe = popen(PROBE_PROGRAM " 2>&1", "r");
    ASSERT_NE(probe, nullptr);
    std::string said;
    std::array<char, 4096> chunk{};
    // fread returns 0 once the probe's output has ended. Reading up to there before pclose keeps a
    // full pipe from blocking the probe.
    while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), probe)) {
        said.append(chunk.data(), got);
    }
    const int status = pclose(probe);
    // WEXITSTATUS means something only after a normal exit, so an end by a signal stops the test
    // here.
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status) != 0, switchCase.fails) << said;
    EXPECT_EQ(said.find("[  SKIPPED ] MissingTool.Probe") != std::string::npos, !switchCase.fails)
        << said;
    // A non-zero exit alone could also come from a shell that found no probe to run, so the
    // failing cases need this message as well.
    EXPECT_EQ(said.find("no tool 42 (INVITATION_REQUIRE_TOOLS is set)") != std::string::npos,
              switchCase.fails)
        << said;
    EXPECT_EQ(said.find("ran on past the missing tool"), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Settings, MissingToolTest,
                         testing::Values(SwitchCase{"Unset", nullptr, false},
                                         SwitchCase{"Empty", "", false},
                                         SwitchCase{"Zero", "0", false},
                                         SwitchCase{"One", "1", true},
                                         SwitchCase{"Yes", "yes", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
