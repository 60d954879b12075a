// The real presentation (openWindow, presentFrame unpaced) of scene frames under an Xvfb the
// benchmark starts itself, next to a bare loop on the same server that only converts a fixed
// frame, syncs and puts the shared image: the floor of presenting a frame.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/present_bench.h"
#include "display/display.h"
#include "scene/scene.h"
#include "tests/support/xvfb.h"

// Measures how many frames a second reach an X server by two routes and reports the second as a
// fraction of the first. The benchmark starts its server and points DISPLAY at it, which both
// loops depend on to connect. The bare loop runs first and only reads the shared frameBuffer,
// while the scene loop draws into it and advances sceneState, so that state is saved before and
// put back after. Either loop returns 0 when it cannot run, and the benchmark then skips instead
// of reporting a ratio.
int presentBenchFrames = 3000;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames a second of the bare loop, or 0 when the server offers no shared images.
double bareLoopFramesPerSecond(int frames) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    int formatCount = 0;
    int bitsPerPixel = 0;
    // Depth counts the colour bits, not the storage: a depth of 24 is commonly stored in 32 bits a
    // pixel, and the converter is chosen by the stored size.
    XPixmapFormatValues* formats = XListPixmapFormats(display, &formatCount);
    for (int i = 0; i < formatCount; ++i) {
        if (formats[i].depth == depth) {
            bitsPerPixel = formats[i].bits_per_pixel;
        }
    }
    XFree(formats);
    const PixelConverter converter =
        selectConverter(bitsPerPixel, visual->red_mask, visual->green_mask, visual->blue_mask);
    if (converter == nullptr || !XShmQueryExtension(display)) {
        XCloseDisplay(display);
        return 0;
    }
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                              frameWidth, frameHeight, 0, 0, 0);
    XMapRaised(display, window);
    XShmSegmentInfo segment{};
    XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                    &segment, frameWidth, frameHeight);
    segment.shmid = shmget(
        IPC_PRIVATE,
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height),
        IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(display, &segment);
    // The server must have attached before the segment is marked for removal. Once marked, it
    // lives until the last process detaches, so it does not outlast a crash.
    XSync(display, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);

    const int rowBytes = frameWidth * bitsPerPixel / 8;
    auto* data = reinterpret_cast<std::uint8_t*>(image->data);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        for (int row = 0; row < frameHeight; ++row) {
            converter(frameBuffer.data() + row * frameWidth, data + row * rowBytes, frameWidth);
        }
        // This round trip waits until the server has handled the previous put, so requests cannot
        // pile up and the rate includes the server's copying.
        XSync(display, False);
        XShmPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, frameWidth,
                     frameHeight, False);
    }
    // Brings the last put, still queued here, into the measured time.
    XSync(display, False);
    const double seconds = secondsSince(start);

    XShmDetach(display, &segment);
    XDestroyImage(image);
    shmdt(segment.shmaddr);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return frames / seconds;
}

// Scene frames with text, presented by the intro's own display path with pacing off.
double presentedFramesPerSecond(int frames) {
    if (!openWindow({"invitation bench", frameWidth, frameHeight})) {
        return 0;
    }
    // Pacing is a setting outside this function, so it is turned back on after the window closes.
    setFramePacing(false);
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) {
        renderSceneFrame(true);
        presentFrame(frameBuffer.data(), frameDamage);
        // Damage builds up as the scene is drawn; emptying it here means the next presentation is
        // handed only the next frame's changes.
        frameDamage.clear();
    }
    const double seconds = secondsSince(start);
    closeWindow();
    setFramePacing(true);
    return frames / seconds;
}

}  // namespace

void BM_PresentUnpacedUnderXvfb(benchmark::State& state) {
    Xvfb server(24);
    if (!server.running()) {
        state.SkipWithError("cannot start Xvfb");
        return;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    const SceneState saved = sceneState;
    double bare = 0;
    double presented = 0;
    for (auto _ : state) {
        bare = bareLoopFramesPerSecond(presentBenchFrames);
        presented = presentedFramesPerSecond(presentBenchFrames);
    }
    // Restored before the check below, so the skipping path also leaves the scene and environment
    // as later benchmarks expect.
    sceneState = saved;
    unsetenv("DISPLAY");
    if (bare <= 0 || presented <= 0) {
        state.SkipWithError("the server offers no usable shared image");
        return;
    }
    state.counters["frames"] = presentBenchFrames;
    state.counters["presentedFps"] = presented;
    state.counters["bareFps"] = bare;
    // For example, 1500 presented against 2000 bare frames a second gives 0.75; nearer 1 means
    // less cost above the floor.
    state.counters["xBare"] = presented / bare;
}
