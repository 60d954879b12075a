#include "tests/support/window_manager.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/file_events.h"
#include "tests/support/xvfb.h"

WindowManager::WindowManager(const std::string& display) {
    // Openbox names itself on the root window early in its start, before it maps windows;
    // a window mapped in between stays unmapped. The command it runs once started says
    // when it is ready.
    const std::string ready = home_.path() + "/ready";
    pid_ = home_.start("/usr/bin/openbox", display, {}, {},
                       {"--sm-disable", "--startup", "/usr/bin/touch " + ready});
    managing_ = waitOnFiles(
        {home_.path()}, pid_, [&] { return access(ready.c_str(), F_OK) == 0; }, 20.0);
    int status = 0;
    if (!managing_ && waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
    }
}

WindowManager::~WindowManager() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (waitForExit(pid_, 5.0) < 0) {
            kill(pid_, SIGKILL);
        }
    }
}

int runWmctrl(const std::string& display, const std::vector<std::string>& arguments) {
    return waitForExit(startProgram("/usr/bin/wmctrl", "/", display, "/dev/null", {}, arguments),
                       10.0);
}
