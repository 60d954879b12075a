/*
 * Draws the progress line by overwriting it in place. The constructor starts the clock, update
 * redraws when enough time has passed since the last drawing, and finish draws once more
 * regardless and ends the line.
 */
#include "app/capture_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/process.h"

Progress::Progress(long plannedFrames)
    : planned_(std::max(plannedFrames, 1L)),
      shown_(standardErrorIsTerminal()),
      start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_) {}

void Progress::update(long framesDone) {
    if (!shown_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ >= std::chrono::milliseconds(100)) {
        lastDrawn_ = now;
        draw(framesDone);
    }
}

void Progress::finish(long framesDone) {
    if (shown_) {
        // The run may end before the planned frame, so the plan becomes what was done: the bar
        // fills and no time is left.
        planned_ = framesDone;
        draw(framesDone);
        std::fputc('\n', stderr);
    }
}

void Progress::draw(long framesDone) {
    constexpr int barWidth = 30;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? framesDone / seconds : 0;
    // Capped so that filled stays within bar. With 250 of 1000 frames after 5 s, filled is 30 *
    // 250 / 1000 = 7, the rate 50, and 750 / 50 = 15 s are left, shown as 0:15.
    const long done = std::min(framesDone, planned_);
    const int filled = static_cast<int>(barWidth * done / planned_);
    char bar[barWidth + 1];
    std::fill(bar, bar + barWidth, '.');
    std::fill(bar, bar + filled, '#');
    bar[barWidth] = '\0';
    const long left = rate > 0 ? static_cast<long>((planned_ - done) / rate + 0.5) : 0;
    std::fprintf(stderr, "\r[%s] %ld/%ld frames  %.0f fps  %ld:%02ld left ", bar, framesDone,
                 planned_, rate, left / 60, left % 60);
    std::fflush(stderr);
}
