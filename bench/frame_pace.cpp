// The intro paced in the system's own window, the same source built for each system: the
// timeline stepped for SECONDS from start-up, as the intro runs it. Prints one line:
//   frames N seconds S fps F
//   frame_pace DATA SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "app/timeline.h"
#include "display/display.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: frame_pace DATA SECONDS\n", stderr);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    if (startUp({.archivePath = argv[1], .modulePath = nullptr}) != StartUpResult::ready) {
        std::fprintf(stderr, "cannot start with %s\n", argv[1]);
        return 1;
    }
    startTimeline();
    // The first presentation sets the clock going.
    stepTimeline();
    const auto start = std::chrono::steady_clock::now();
    long frames = 0;
    double elapsed = 0;
    while (elapsed < seconds && !stepTimeline().has_value()) {
        ++frames;
        elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    closeWindow();
    std::printf("frames %ld seconds %.2f fps %.2f\n", frames, elapsed, frames / elapsed);
    return 0;
}
