// A test that cannot run for something this machine lacks (a program, a kernel feature, a
// processor's vector path, the intro not made yet) skips, so that a partial set-up still runs
// what it can. Where INVITATION_REQUIRE_TOOLS is set (CI sets it, after the README's test
// command installed everything), the same test fails instead: a run cannot pass while
// testing nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

inline bool everyToolRequired() {
    const char* required = std::getenv("INVITATION_REQUIRE_TOOLS");
    return required != nullptr && *required != '\0' && std::string_view(required) != "0";
}

// Skips, or fails where every tool is required, with WHY (a message, streamed as a test's).
#define SKIP_FOR_MISSING(why)                                            \
    do {                                                                 \
        if (everyToolRequired()) {                                       \
            GTEST_FAIL() << why << " (INVITATION_REQUIRE_TOOLS is set)"; \
        }                                                                \
        GTEST_SKIP() << why;                                             \
    } while (false)
