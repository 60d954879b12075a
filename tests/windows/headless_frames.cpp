// The intro's start-up and timeline run headless, as the capture runs them, in a program built
// for Windows: the frames asked for are written raw (frame-NNNNNN.bgrx, as the capture's
// --format bgrx writes them) for a test to compare with the capture's own.
//   headless_frames DATA OUTDIR ESCAPE FRAME...
// Escape is seen at presentation ESCAPE; the run ends with the timeline.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "app/startup.h"
#include "app/timeline.h"
#include "display/display.h"
#include "display/headless_script.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fputs("usage: headless_frames DATA OUTDIR ESCAPE FRAME...\n", stderr);
        return 2;
    }
    const std::string out = argv[2];
    const long escape = std::atol(argv[3]);
    std::set<long> wanted;
    for (int i = 4; i < argc; ++i) {
        wanted.insert(std::atol(argv[i]));
    }
    if (startUp({.archivePath = argv[1], .modulePath = nullptr}) != StartUpResult::ready) {
        std::fprintf(stderr, "cannot start with %s\n", argv[1]);
        return 1;
    }
    bool written = true;
    setHeadlessScript({
        .escapeAt = [escape](long index) { return index == escape; },
        .onFrame =
            [&](long index, const Pixel* frame) {
                if (wanted.count(index) == 0) {
                    return true;
                }
                char name[32];
                std::snprintf(name, sizeof name, "/frame-%06ld.bgrx", index);
                std::FILE* file = std::fopen((out + name).c_str(), "wb");
                written = written && file != nullptr &&
                          std::fwrite(frame, sizeof(Pixel), framePixels, file) == framePixels;
                if (file != nullptr) {
                    written = std::fclose(file) == 0 && written;
                }
                return written;
            },
    });
    runTimeline();
    closeWindow();
    return written ? 0 : 1;
}
