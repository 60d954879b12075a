// Test support: a real window manager (Debian's openbox) on a test's X server, started and
// stopped by its pid, and wmctrl to ask it for things as a desktop user would.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/scratch_home.h"

class WindowManager {
  public:
    // Starts openbox on display and waits until it manages the screen; running() tells
    // whether it does.
    explicit WindowManager(const std::string& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return managing_; }
    pid_t pid() const { return pid_; }

  private:
    // Its own HOME, for the files it writes there.
    ScratchHome home_;
    pid_t pid_ = -1;
    bool managing_ = false;
};

// Runs wmctrl on display with the arguments; its exit status, or -1 when it did not end.
int runWmctrl(const std::string& display, const std::vector<std::string>& arguments);
