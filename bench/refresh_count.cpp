// The refreshes every frame went out on, counted over a run of the timeline under an Xvfb
// started here with Present (its refreshes come 60 a second): how many refreshes passed with
// no new frame (a frame held twice), how many frames went out late, and how many of those had
// been handed to the server in good time (so the server ran late). With --load the
// machine's every core is kept busy by a process of its own at normal priority meanwhile.
// Usage: invitation_refresh [--seconds=60] [--load]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "app/timeline.h"
#include "display/display.h"
#include "tests/support/xvfb.h"

namespace {

std::vector<RefreshReport> presented;

void notePresented(const RefreshReport& report) {
    presented.push_back(report);
}

// One busy process a core, each ended by its pid.
std::vector<pid_t> loadEveryCore() {
    std::vector<pid_t> busy;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    for (long i = 0; i < cores; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile std::uint64_t spin = 0;
            for (;;) {
                spin = spin + 1;
            }
        }
        if (pid > 0) {
            busy.push_back(pid);
        }
    }
    return busy;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 60;
    bool load = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            seconds = std::atof(argv[i] + 10);
        } else if (std::strcmp(argv[i], "--load") == 0) {
            load = true;
        } else {
            std::fprintf(stderr, "usage: invitation_refresh [--seconds=60] [--load]\n");
            return 2;
        }
    }
    Xvfb server;
    if (!server.running()) {
        std::fprintf(stderr, "invitation_refresh: no Xvfb\n");
        return 1;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    if (startUp(
            {.archivePath = INTRO_DIR "/data.kvz", .modulePath = nullptr, .openDisplay = false}) !=
        StartUpResult::ready) {
        std::fprintf(stderr, "invitation_refresh: cannot read " INTRO_DIR "/data.kvz\n");
        return 1;
    }
    DisplaySettings settings{windowTitle, frameWidth, frameHeight};
    settings.onRefresh = notePresented;
    setFramePacing(true);
    if (openWindow(settings) != 1) {
        std::fprintf(stderr, "invitation_refresh: no window\n");
        return 1;
    }
    const std::vector<pid_t> busy = load ? loadEveryCore() : std::vector<pid_t>{};
    presented.reserve(static_cast<std::size_t>(seconds * 70) + 100);
    startTimeline();
    long frames = 0;
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    while (std::chrono::steady_clock::now() < end && !stepTimeline()) {
        ++frames;
    }
    for (const pid_t pid : busy) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    closeWindow();

    long heldTwice = 0;
    long extraRefreshes = 0;
    long sameRefresh = 0;
    long late = 0;
    long lateThoughAhead = 0;
    for (std::size_t k = 1; k < presented.size(); ++k) {
        const std::int64_t gap = presented[k].shown - presented[k - 1].shown;
        sameRefresh += gap == 0;
        heldTwice += gap > 1;
        extraRefreshes += gap > 1 ? gap - 1 : 0;
        late += presented[k].shown > presented[k].asked;
        lateThoughAhead +=
            presented[k].shown > presented[k].asked && presented[k].aheadMicroseconds * 2 >= 16'667;
    }
    const std::int64_t span =
        presented.empty() ? 0 : presented.back().shown - presented.front().shown + 1;
    std::printf("%s, %.0f s: %ld frames drawn, %zu put on a refresh, over %lld refreshes\n",
                load ? "loaded" : "idle", seconds, frames, presented.size(),
                static_cast<long long>(span));
    std::printf("refreshes with no new frame: %ld (frames held longer than one refresh: %ld)\n",
                extraRefreshes, heldTwice);
    std::printf("frames on the same refresh as the one before: %ld; frames late: %ld\n",
                sameRefresh, late);
    // A frame handed over that far ahead was late only because the server ran late.
    std::printf("late frames handed to the server half a refresh or more ahead: %ld\n",
                lateThoughAhead);
    return 0;
}
