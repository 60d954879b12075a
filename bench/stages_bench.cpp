// Each stage of a frame on real data, with its cost as a ratio to copying one frame, and the
// real presentation under an X server of its own against a bare presentation loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/timeline.h"
#include "assets/assets.h"
#include "display/changed_rows.h"
#include "display/display.h"
#include "platform/vector_paths.h"
#if defined(WITH_XVFB)
#include "bench/present_bench.h"
#endif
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
    if (startUp(
            {.archivePath = INTRO_DIR "/data.kvz", .modulePath = nullptr, .openDisplay = false}) !=
        StartUpResult::ready) {
        std::fputs("bench: cannot read " INTRO_DIR "/data.kvz\n", stderr);
        std::exit(1);
    }
    for (int frame = 0; frame < 3000 + 200; ++frame) {
        renderSceneFrame(true);
    }
}

// Every figure is also reported relative to one frame copy, so machines compare: the mean
// time of one pass over one frame copy, a plain ratio.
double memcpyNanoseconds = 0;

void reportRatio(benchmark::State& state, double nanoseconds, double passesPerIteration = 1) {
    if (memcpyNanoseconds > 0 && state.iterations() > 0) {
        const double perPass =
            nanoseconds / (static_cast<double>(state.iterations()) * passesPerIteration);
        state.counters["xMemcpy"] = benchmark::Counter(perPass / memcpyNanoseconds);
    }
}

double nanosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
        .count();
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

// framesPerCall: how many frames one call of stage makes, so the ratio is per frame.
template <typename Stage>
void runStage(benchmark::State& state, Stage stage, double framesPerCall = 1) {
    prepareScene();
    const SceneState saved = sceneState;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        stage();
        benchmark::DoNotOptimize(frameBuffer.data());
        benchmark::ClobberMemory();
    }
    reportRatio(state, nanosecondsSince(start), framesPerCall);
    sceneState = saved;
}

// Between frames the intro sleeps and the X server and other processes run, so a presented
// frame finds little of its data in the caches: this walks a buffer far larger than the last
// level cache between calls, outside the timed part, so the stage starts as cold as there.
void evictCaches() {
    static std::vector<std::uint8_t> sweep(std::size_t{64} << 20);
    for (std::size_t i = 0; i < sweep.size(); i += 64) {
        sweep[i] = static_cast<std::uint8_t>(sweep[i] + 1);
    }
    benchmark::ClobberMemory();
}

template <typename Stage>
void runStageCold(benchmark::State& state, Stage stage) {
    prepareScene();
    const SceneState saved = sceneState;
    double nanoseconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        evictCaches();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        stage();
        benchmark::DoNotOptimize(frameBuffer.data());
        benchmark::ClobberMemory();
        nanoseconds += nanosecondsSince(start);
    }
    reportRatio(state, nanoseconds);
    sceneState = saved;
}

void drawFloorNow() {
    drawFloor(sceneState.floorOriginU, sceneState.floorOriginV, sceneState.floorZoom,
              static_cast<int>(sceneState.floorAngle & 255));
}

// The floor read from the texture's pixels, as it is when the texture has more than 256
// colours: on the plain path, which reads the archive's a byte a texel (the wider paths read
// the pixels either way).
void drawFloorFromPixels() {
    const bool indexed = floorTextureIndexed;
    floorTextureIndexed = false;
    drawFloorNow();
    floorTextureIndexed = indexed;
}

// The whole presented frame's CPU work: the scene with text and its 32-bit conversion into
// two images in turn, each converting what changed since it was last filled, as the window does.
void sceneFrameAndConversion() {
    static std::vector<std::uint8_t> images[2] = {std::vector<std::uint8_t>(frameBytes),
                                                  std::vector<std::uint8_t>(frameBytes)};
    static FrameDamage behind[2];
    static int next = 0;
    renderSceneFrame(true);
    behind[0].add(frameDamage);
    behind[1].add(frameDamage);
    frameDamage.clear();
    convertChangedRows(frameBuffer.data(), behind[next], convertCopy32, images[next].data(),
                       frameWidth * 4, 4);
    behind[next].clear();
    benchmark::DoNotOptimize(images[next].data());
    next = 1 - next;
}

// The whole background, as every frame laid it before only what was drawn on was laid again.
void composeWholeBackground() {
    reportDamage(Layer::over, 0, frameHeight, 0, frameWidth);
    composeBackground();
}

void BM_DrawFloorCold(benchmark::State& state) {
    runStageCold(state, drawFloorNow);
}
void BM_DrawFloorFromPixelsCold(benchmark::State& state) {
    runStageCold(state, drawFloorFromPixels);
}
void BM_DrawBoxesCold(benchmark::State& state) {
    runStageCold(state, drawBoxes);
}
void BM_ComposeBackgroundCold(benchmark::State& state) {
    runStageCold(state, composeWholeBackground);
}
void BM_SceneFrameAndConversionCold(benchmark::State& state) {
    runStageCold(state, sceneFrameAndConversion);
}

void BM_DrawFloor(benchmark::State& state) {
    runStage(state, drawFloorNow);
}
void BM_DrawFloorFromPixels(benchmark::State& state) {
    runStage(state, drawFloorFromPixels);
}
void BM_DrawBoxes(benchmark::State& state) {
    runStage(state, drawBoxes);
}
void BM_ComposeBackground(benchmark::State& state) {
    runStage(state, composeWholeBackground);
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
    runStage(state, sceneFrameAndConversion);
}

template <PixelConverter converter, int bytesPerPixel>
void BM_Converter(benchmark::State& state) {
    prepareScene();
    std::vector<std::uint8_t> image(framePixels * bytesPerPixel);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int row = 0; row < frameHeight; ++row) {
            converter(frameBuffer.data() + row * frameWidth,
                      image.data() + row * frameWidth * bytesPerPixel, frameWidth);
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    reportRatio(state, nanosecondsSince(start));
}

// The converter path of an enlarged window: one frame into the image factor times its size,
// against one copy of that image, the least such a frame can cost. The copy is timed here,
// best of a few, on buffers of the same size.
template <int factor>
void BM_ScaledConversion(benchmark::State& state) {
    prepareScene();
    const std::size_t stride = std::size_t{frameWidth} * factor * sizeof(Pixel);
    const std::size_t imageBytes = stride * frameHeight * factor;
    std::vector<std::uint8_t> image(imageBytes);
    const std::vector<std::uint8_t> copySource(imageBytes, 1);
    double copyNanoseconds = 1e18;
    for (int round = 0; round < 20; ++round) {
        const auto copyStart = std::chrono::steady_clock::now();
        std::memcpy(image.data(), copySource.data(), imageBytes);
        benchmark::ClobberMemory();
        copyNanoseconds = std::min(copyNanoseconds, nanosecondsSince(copyStart));
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int row = 0; row < frameHeight; ++row) {
            convertScaledRow(convertCopy32, 4, factor, frameBuffer.data() + row * frameWidth,
                             image.data() + row * factor * stride,
                             static_cast<std::ptrdiff_t>(stride), frameWidth);
        }
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
    if (state.iterations() > 0) {
        const double perFrame = nanosecondsSince(start) / static_cast<double>(state.iterations());
        state.counters["xImageMemcpy"] = benchmark::Counter(perFrame / copyNanoseconds);
    }
}

// The timeline's phases with the display closed, so presentation costs nothing: the figures
// are per frame. The reveal limits and copies the title; the curtain and closing frames are
// a scene frame (without and with text) and the picture bands over it.
void BM_TitleRevealFrame(benchmark::State& state) {
    runStage(
        state,
        [] {
            resetCurtains();
            runTitleReveal();
        },
        256);
}
void BM_CurtainFrame(benchmark::State& state) {
    runStage(
        state,
        [] {
            resetCurtains();
            runCurtainOpening();
        },
        60);
}
void BM_ClosingFrame(benchmark::State& state) {
    // 200 drawn frames; the 100 repeated presentations draw nothing.
    runStage(
        state,
        [] {
            resetClosingBands();
            runClosingSequence();
        },
        200);
}
void BM_SceneFrameWithoutText(benchmark::State& state) {
    runStage(state, [] { renderSceneFrame(false); });
}

}  // namespace

BENCHMARK(BM_MemcpyFrame);
#if defined(WITH_XVFB)
// One pass: the server and both loops run once, over --frames frames each.
BENCHMARK(BM_PresentUnpacedUnderXvfb)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

namespace {

struct Stage {
    const char* name;
    void (*run)(benchmark::State&);
};

// Each of these runs once for every vector path the processor has, named name/path.
const Stage stagesOnEveryPath[] = {
    {"BM_DrawFloor", BM_DrawFloor},
    {"BM_DrawBoxes", BM_DrawBoxes},
    {"BM_ComposeBackground", BM_ComposeBackground},
    {"BM_DrawSquareTrail", BM_DrawSquareTrail},
    {"BM_TextPage", BM_TextPage},
    {"BM_SceneFrameWithText", BM_SceneFrameWithText},
    {"BM_SceneFrameWithoutText", BM_SceneFrameWithoutText},
    {"BM_TitleRevealFrame", BM_TitleRevealFrame},
    {"BM_CurtainFrame", BM_CurtainFrame},
    {"BM_ClosingFrame", BM_ClosingFrame},
    {"BM_SceneFrameAndConversion", BM_SceneFrameAndConversion},
    {"BM_DrawFloorCold", BM_DrawFloorCold},
    {"BM_DrawBoxesCold", BM_DrawBoxesCold},
    {"BM_ComposeBackgroundCold", BM_ComposeBackgroundCold},
    {"BM_SceneFrameAndConversionCold", BM_SceneFrameAndConversionCold},
    {"BM_Converter<convertCopy32>", BM_Converter<convertCopy32, 4>},
    {"BM_Converter<convertSwap32>", BM_Converter<convertSwap32, 4>},
    {"BM_Converter<convertRgb24>", BM_Converter<convertRgb24, 3>},
    {"BM_Converter<convertBgr24>", BM_Converter<convertBgr24, 3>},
    {"BM_Converter<convertRgb565>", BM_Converter<convertRgb565, 2>},
    {"BM_Converter<convertBgr565>", BM_Converter<convertBgr565, 2>},
    {"BM_Converter<convertRgb555>", BM_Converter<convertRgb555, 2>},
    {"BM_Converter<convertBgr555>", BM_Converter<convertBgr555, 2>},
    {"BM_ScaledConversion<2>", BM_ScaledConversion<2>},
    {"BM_ScaledConversion<3>", BM_ScaledConversion<3>},
    {"BM_ScaledConversion<4>", BM_ScaledConversion<4>},
};

void registerStagesOnEveryPath() {
    for (const VectorPath path : {VectorPath::avx512, VectorPath::avx2, VectorPath::plain}) {
        if (!processorHas(path)) {
            continue;
        }
        for (const Stage& stage : stagesOnEveryPath) {
            const std::string name = std::string(stage.name) + "/" + vectorPathName(path);
            benchmark::RegisterBenchmark(name.c_str(),
                                         [path, run = stage.run](benchmark::State& state) {
                                             useVectorPath(path);
                                             run(state);
                                             useVectorPath(startUpVectorPath().path);
                                         });
        }
    }
    for (const Stage& stage :
         {Stage{"BM_DrawFloorFromPixels/plain", BM_DrawFloorFromPixels},
          Stage{"BM_DrawFloorFromPixelsCold/plain", BM_DrawFloorFromPixelsCold}}) {
        benchmark::RegisterBenchmark(stage.name, [run = stage.run](benchmark::State& state) {
            useVectorPath(VectorPath::plain);
            run(state);
            useVectorPath(widestVectorPath());
        });
    }
}

}  // namespace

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
    // Our own option, taken out before the library reads the rest: --frames=N.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) {
#if defined(WITH_XVFB)
            presentBenchFrames = std::max(1, std::atoi(argv[i] + 9));
#endif
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    registerStagesOnEveryPath();
    memcpyNanoseconds = timeMemcpyNanoseconds();
    prepareScene();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
