// Tests of the pixel loops run once for every vector path: a path the processor lacks is
// skipped, and start-up's path is taken again after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/vector_paths.h"

inline constexpr VectorPath everyVectorPath[] = {VectorPath::plain, VectorPath::avx2,
                                                 VectorPath::avx512};

inline void takeVectorPathOrSkip(VectorPath path) {
    if (!useVectorPath(path)) {
        GTEST_SKIP() << "this processor has no " << vectorPathName(path) << " path";
    }
}

// A fixture whose parameter (or the first part of it) is the path its cases run on.
template <typename Param>
class OnEveryVectorPath : public testing::TestWithParam<Param> {
  protected:
    void TearDown() override { useVectorPath(startUpVectorPath().path); }
};
