// The core's work a frame, the same source built for each system: the timeline stepped
// headless and unpaced from start-up, each step (drawing the frame and handing it to the
// headless presentation) timed alone by the steady clock. Prints one line:
//   frames N mean_us M p99_us P
//   frame_work DATA [FRAMES]
// Under wine its Windows build times the same compiled paths as the Linux build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/startup.h"
#include "app/timeline.h"
#include "display/display.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: frame_work DATA [FRAMES]\n", stderr);
        return 2;
    }
    const long frames = argc > 2 ? std::atol(argv[2]) : 3000;
    if (startUp({.archivePath = argv[1], .modulePath = nullptr}) != StartUpResult::ready) {
        std::fprintf(stderr, "cannot start with %s\n", argv[1]);
        return 1;
    }
    std::vector<double> took;
    took.reserve(static_cast<std::size_t>(frames));
    startTimeline();
    for (long i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const bool ended = stepTimeline().has_value();
        took.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (ended) {
            break;
        }
    }
    closeWindow();
    double sum = 0;
    for (double t : took) {
        sum += t;
    }
    std::sort(took.begin(), took.end());
    std::printf("frames %zu mean_us %.1f p99_us %.1f\n", took.size(), sum / took.size(),
                took[took.size() * 99 / 100]);
    return 0;
}
