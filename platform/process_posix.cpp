#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/process.h"

extern char** environ;

namespace {

volatile std::sig_atomic_t stopSignalSeen = 0;

void stopOn(int signal) {
    stopSignalSeen = signal;
}

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&set, signal);
    }
    return set;
}

// Waits until the descriptor takes bytes again (written), a stop signal comes or the time is
// up. The stop signals are held back while the flag is read and let in only within the wait,
// so that one arriving between the two still ends the wait.
InputResult awaitRoom(int descriptor, std::chrono::steady_clock::time_point deadline) {
    const sigset_t held = stopSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &held, &before);
    InputResult result = InputResult::written;
    for (;;) {
        if (stopSignalSeen != 0) {
            result = InputResult::interrupted;
            break;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            result = InputResult::stalled;
            break;
        }
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout = {static_cast<time_t>(nanoseconds / 1'000'000'000),
                                  static_cast<long>(nanoseconds % 1'000'000'000)};
        pollfd watched = {descriptor, POLLOUT, 0};
        const int ready = ppoll(&watched, 1, &timeout, &before);
        if (ready > 0) {
            // Room, or a reader gone, which the next write tells.
            break;
        }
        if (ready < 0 && errno != EINTR) {
            result = InputResult::failed;
            break;
        }
    }
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return result;
}

}  // namespace

int stopSignal() {
    return stopSignalSeen;
}

void catchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = stopOn;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

void leaveStopSignalsToOthers() {
    const sigset_t held = stopSignals();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string directory(rest.substr(0, colon));
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

bool standardErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

long processId() {
    return static_cast<long>(getpid());
}

std::filesystem::path makePrivateFolder(const std::filesystem::path& parent,
                                        const std::string& prefix, std::string& why) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        why = std::strerror(errno);
        return {};
    }
    return pattern;
}

ChildProcess::~ChildProcess() {
    stop();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), input_(std::exchange(other.input_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        input_ = std::exchange(other.input_, -1);
    }
    return *this;
}

bool ChildProcess::start(const char* program, const std::vector<std::string>& arguments, bool piped,
                         const std::filesystem::path& log, std::string& why) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int ends[2] = {-1, -1};
    if (piped && pipe2(ends, O_CLOEXEC) != 0) {
        why = std::string("cannot make a pipe to ") + program + ": " + std::strerror(errno);
        return false;
    }
    if (piped) {
#ifdef F_SETPIPE_SZ
        // A pipe near a frame's size lets the child take each frame in a few reads rather than
        // a few dozen; where the system allows less, the default pipe still works.
        fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
#endif
        // Written without blocking, so that a child that stops reading is noticed.
        fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (piped) {
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Its standard output would mix with what this program prints there.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (piped) {
        close(ends[0]);
    }
    if (failed != 0) {
        if (piped) {
            close(ends[1]);
        }
        why = std::string("cannot run ") + program + ": " + std::strerror(failed);
        return false;
    }
    pid_ = pid;
    input_ = ends[1];
    return true;
}

InputResult ChildProcess::writeInput(const void* bytes, std::size_t size,
                                     std::chrono::milliseconds patience) {
    const char* at = static_cast<const char*>(bytes);
    // Patience runs from the last byte the child took.
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (size > 0) {
        const ssize_t written = write(input_, at, size);
        if (written > 0) {
            at += written;
            size -= static_cast<std::size_t>(written);
            deadline = std::chrono::steady_clock::now() + patience;
            continue;
        }
        if (errno == EPIPE) {
            return InputResult::closed;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (const InputResult waited = awaitRoom(input_, deadline);
                waited != InputResult::written) {
                return waited;
            }
            continue;
        }
        return InputResult::failed;
    }
    return InputResult::written;
}

void ChildProcess::closeInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

ChildEnd ChildProcess::wait() {
    closeInput();
    ChildEnd end;
    if (pid_ <= 0) {
        // Waited for before, or never started: nothing is left to wait for.
        end.status = -1;
        return end;
    }
    int status = 0;
    const pid_t pid = static_cast<pid_t>(pid_);
    for (;;) {
        const pid_t ended = waitpid(pid, &status, end.interrupted ? 0 : WNOHANG);
        if (ended == pid) {
            break;
        }
        if (ended < 0 && errno != EINTR) {
            // Not a child of ours any more; nothing is left to wait for.
            pid_ = -1;
            end.status = -1;
            return end;
        }
        if (stopSignalSeen != 0 && !end.interrupted) {
            kill(pid, SIGKILL);
            end.interrupted = true;
        } else if (!end.interrupted) {
            // Polled rather than blocked on, so that a stop signal is never missed between a
            // test and the wait.
            const timespec pause = {0, 5'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    pid_ = -1;
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return end;
}

void ChildProcess::stop() {
    closeInput();
    if (pid_ > 0) {
        const pid_t pid = static_cast<pid_t>(pid_);
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}
