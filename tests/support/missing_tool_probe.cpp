// One test that lacks a tool, run by missing_tool_test with and without the switch.
#include "tests/support/missing_tool.h"

TEST(MissingTool, Probe) {
    SKIP_FOR_MISSING("no tool " << 42);
    ADD_FAILURE() << "ran on past the missing tool";
}
