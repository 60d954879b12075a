// Test support: a real X server for one test, on a free display number, stopped by its pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The size and default depth of a test server's one screen.
struct XvfbScreen {
    int width = 640;
    int height = 480;
    int depth = 24;
};

class Xvfb {
  public:
    // depth is the screen's default depth (8, 15, 16 or 24); extraArguments are passed to the
    // server as they stand, for instance {"-extension", "MIT-SHM"}; launcher is a command the
    // server runs under, for instance {"unshare", "--ipc"}.
    explicit Xvfb(int depth = 24, std::vector<std::string> extraArguments = {},
                  std::vector<std::string> launcher = {});
    explicit Xvfb(XvfbScreen screen, std::vector<std::string> extraArguments = {},
                  std::vector<std::string> launcher = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The launcher that runs a server in an IPC namespace of its own: `unshare --ipc`, else
// `unshare --map-root-user --ipc`; empty when this machine allows neither.
std::vector<std::string> separateIpcLauncher();

// The mode bits of the System V shared memory segments that process creator made, as the
// kernel keeps them (01000 set once a segment is marked for removal).
std::vector<unsigned> segmentModesOf(pid_t creator);

// Runs program in directory with DISPLAY set to display (unset when empty) and the given
// arguments. Returns its pid; stdout and stderr go to outputPath when it is not empty.
pid_t startProgram(const std::string& program, const std::string& directory,
                   const std::string& display, const std::string& outputPath = {},
                   const std::vector<std::string>& extraEnvironment = {},
                   const std::vector<std::string>& arguments = {});

// Waits up to timeoutSeconds for pid to end. Returns its exit status, 128 + signal when it was
// killed by one, or -1 on time-out (the process is then killed).
int waitForExit(pid_t pid, double timeoutSeconds);

// A started program, ended by its pid if a failed assertion leaves the test before the
// program has ended by itself.
struct Running {
    explicit Running(pid_t started) : pid(started) {}
    ~Running() {
        if (pid > 0) {
            waitForExit(pid, 0);
        }
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    int waitForEnd(double timeoutSeconds) {
        const int status = waitForExit(pid, timeoutSeconds);
        pid = -1;
        return status;
    }
    pid_t pid;
};
