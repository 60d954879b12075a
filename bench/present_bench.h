// The end-to-end presentation benchmark, registered by the benchmark program's main file.
#pragma once

#include <benchmark/benchmark.h>

// Frames each presentation loop shows; the smoke run asks for only a few.
extern int presentBenchFrames;

void BM_PresentUnpacedUnderXvfb(benchmark::State& state);
