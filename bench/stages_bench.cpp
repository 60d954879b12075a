// Each stage of a frame on real data, with its cost as a ratio to copying one frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "display/display.h"
#include "scene/scene.h"

namespace {

constexpr std::size_t frameBytes = framePixels * sizeof(Pixel);

// A mid-cycle scene: the trail has slid in and a page is at rest.
void prepareScene() {
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    if (!loadArchive(INTRO_DIR "/data.kvz")) {
        std::fputs("bench: cannot read " INTRO_DIR "/data.kvz\n", stderr);
        std::exit(1);
    }
    buildTables();
    resetScene();
    preparePictures();
    for (int frame = 0; frame < 3000 + 200; ++frame) {
        renderSceneFrame(true);
    }
}

// Every figure is also reported relative to one frame copy, so machines compare.
double memcpyNanoseconds = 0;

void reportRatio(benchmark::State& state) {
    if (memcpyNanoseconds > 0 && state.iterations() > 0) {
        state.counters["xMemcpy"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * memcpyNanoseconds * 1e-9,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}

void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<Pixel> source(framePixels, 0x123456);
    std::vector<Pixel> destination(framePixels);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), frameBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameBytes));
}

template <typename Stage>
void runStage(benchmark::State& state, Stage stage) {
    prepareScene();
    const SceneState saved = sceneState;
    for (auto _ : state) {
        stage();
        benchmark::DoNotOptimize(frameBuffer.data());
        benchmark::ClobberMemory();
    }
    sceneState = saved;
    reportRatio(state);
}

void BM_DrawFloor(benchmark::State& state) {
    runStage(state, [] {
        drawFloor(sceneState.floorOriginU, sceneState.floorOriginV, sceneState.floorZoom,
                  static_cast<int>(sceneState.floorAngle & 255));
    });
}
void BM_DrawBoxes(benchmark::State& state) {
    runStage(state, drawBoxes);
}
void BM_ComposeBackground(benchmark::State& state) {
    runStage(state, composeBackground);
}
void BM_DrawSquareTrail(benchmark::State& state) {
    runStage(state, drawSquareTrail);
}
void BM_TextPage(benchmark::State& state) {
    runStage(state, [] {
        advancePages();
        drawTextPage();
    });
}
void BM_SceneFrameWithText(benchmark::State& state) {
    runStage(state, [] { renderSceneFrame(true); });
}

void BM_SceneFrameAndConversion(benchmark::State& state) {
    static std::vector<std::uint8_t> image(frameBytes);
    runStage(state, [] {
        renderSceneFrame(true);
        for (int row = 0; row < frameHeight; ++row) {
            convertCopy32(frameBuffer.data() + row * frameWidth,
                          image.data() + row * frameWidth * 4, frameWidth);
        }
        benchmark::DoNotOptimize(image.data());
    });
}

template <PixelConverter converter, int bytesPerPixel>
void BM_Converter(benchmark::State& state) {
    prepareScene();
    std::vector<std::uint8_t> image(framePixels * bytesPerPixel);
    for (auto _ : state) {
        for (int row = 0; row < frameHeight; ++row) {
            converter(frameBuffer.data() + row * frameWidth,
                      image.data() + row * frameWidth * bytesPerPixel, frameWidth);
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    reportRatio(state);
}

}  // namespace

BENCHMARK(BM_MemcpyFrame);
BENCHMARK(BM_DrawFloor);
BENCHMARK(BM_DrawBoxes);
BENCHMARK(BM_ComposeBackground);
BENCHMARK(BM_DrawSquareTrail);
BENCHMARK(BM_TextPage);
BENCHMARK(BM_SceneFrameWithText);
BENCHMARK(BM_SceneFrameAndConversion);
BENCHMARK_TEMPLATE(BM_Converter, convertCopy32, 4);
BENCHMARK_TEMPLATE(BM_Converter, convertSwap32, 4);
BENCHMARK_TEMPLATE(BM_Converter, convertRgb24, 3);
BENCHMARK_TEMPLATE(BM_Converter, convertBgr24, 3);
BENCHMARK_TEMPLATE(BM_Converter, convertRgb565, 2);
BENCHMARK_TEMPLATE(BM_Converter, convertBgr565, 2);
BENCHMARK_TEMPLATE(BM_Converter, convertRgb555, 2);
BENCHMARK_TEMPLATE(BM_Converter, convertBgr555, 2);

// The frame copy is timed once before the benchmarks run, so each can report its ratio to it.
double timeMemcpyNanoseconds() {
    std::vector<Pixel> source(framePixels, 0x123456);
    std::vector<Pixel> destination(framePixels);
    double best = 1e18;
    for (int round = 0; round < 200; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(destination.data(), source.data(), frameBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
        const auto stop = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(stop - start).count());
    }
    return best;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    memcpyNanoseconds = timeMemcpyNanoseconds();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
