// What the capture asks of the system to run its encoder: a child process fed through a pipe,
// the signals that stop a run, a search of PATH and whether standard error is a terminal. POSIX
// only, beside platform.h: the capture is built for POSIX systems, and the intro never runs a
// child.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// The signal (SIGINT, SIGTERM or SIGHUP) that asked the program to stop, or 0.
int stopSignal();
// From now on those three signals set stopSignal rather than end the program, and a write to
// a reader that has gone, or past the file size limit, fails rather than ending it silently.
void catchStopSignals();
// Leaves the stop signals to the program's other threads, so that they wake the thread that
// waits on a child; for threads that only work.
void leaveStopSignalsToOthers();

// True when an executable of that name is on PATH.
bool onPath(const char* program);

// True when standard error is a terminal, where a progress line can be redrawn.
bool standardErrorIsTerminal();

// This process's id, to name files no other process writes.
long processId();

// A new folder in parent that only this user can enter, named prefix and a few random
// characters; empty, with the system's words in why, when it could not be made.
std::filesystem::path makePrivateFolder(const std::filesystem::path& parent,
                                        const std::string& prefix, std::string& why);

// How a child ended: status is its exit status, 128 + the signal that ended it, or -1 when
// there was no child to wait for.
struct ChildEnd {
    // A stop signal came first; the child was ended then.
    bool interrupted = false;
    int status = 0;
};

enum class InputResult {
    written,
    // The child took no byte for the whole patience.
    stalled,
    // The child closed its input, or ended.
    closed,
    // A stop signal came.
    interrupted,
    // Another failure, in errno.
    failed,
};

// A child process, ended and waited for when it goes unless wait() has seen it end.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    // Starts program, found on PATH, with arguments. Its standard output and error go to log,
    // made afresh for this user only; its standard input is a pipe that writeInput fills when
    // piped, the null device otherwise. False, with the system's words in why, when it could
    // not be started.
    bool start(const char* program, const std::vector<std::string>& arguments, bool piped,
               const std::filesystem::path& log, std::string& why);
    bool running() const { return pid_ > 0; }

    // Writes all of bytes to the child's input. Gives up when the child takes nothing for
    // patience, and at a stop signal.
    InputResult writeInput(const void* bytes, std::size_t size, std::chrono::milliseconds patience);
    // Closes the child's input, the end of what it reads.
    void closeInput();
    // Waits for the child to end. At a stop signal it is ended at once (a signal sent to this
    // program alone would otherwise leave it working on) and the end is interrupted.
    ChildEnd wait();
    // Ends the child now and waits for it; what it was making is not wanted.
    void stop();

  private:
    long pid_ = -1;
    int input_ = -1;
};
