// The capture's progress line on a terminal: frames done of those planned, frames a second
// and time left.
#pragma once

#include <chrono>

// Redrawn on one line at most ten times a second; silent when standard error is not a
// terminal.
class Progress {
  public:
    explicit Progress(long plannedFrames);
    void update(long framesDone);
    void finish(long framesDone);

  private:
    void draw(long framesDone);

    long planned_;
    bool shown_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
};
