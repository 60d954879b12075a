// Tests of the pixel loops run once for every vector path: a path the processor lacks is
// skipped (see missing_tool.h), and start-up's path is taken again after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/vector_paths.h"
#include "tests/support/missing_tool.h"

inline constexpr VectorPath everyVectorPath[] = {VectorPath::plain, VectorPath::avx2,
                                                 VectorPath::avx512};

// Takes PATH for the rest of the test, or skips it (fails where every tool is required) and
// returns from the test when the processor lacks it.
#define TAKE_VECTOR_PATH_OR_SKIP(path)                                                     \
    do {                                                                                   \
        if (!useVectorPath(path)) {                                                        \
            SKIP_FOR_MISSING("this processor has no " << vectorPathName(path) << " path"); \
        }                                                                                  \
    } while (false)

// A fixture whose parameter (or the first part of it) is the path its cases run on.
template <typename Param>
class OnEveryVectorPath : public testing::TestWithParam<Param> {
  protected:
    void TearDown() override { useVectorPath(startUpVectorPath().path); }
};
