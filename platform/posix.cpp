#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/platform.h"
#include "platform/system_warning.h"

void openMissingStandardStreams() {
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free number is this one, as those below it are open.
        const int opened = open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor) {
            dup2(opened, descriptor);
            close(opened);
        }
    }
}

RegularFile openRegularFile(const char* path) {
    RegularFile opened;
    // Without blocking, so that a FIFO or a device is told apart before anything waits on it.
    const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        opened.why = std::strerror(errno);
        return opened;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        opened.why = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        opened.why = "not a regular file";
    } else if (fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        opened.why = std::strerror(errno);
    } else if ((opened.file = fdopen(descriptor, "rb")) == nullptr) {
        opened.why = std::strerror(errno);
    } else {
        opened.size = static_cast<std::uint64_t>(status.st_size);
        return opened;
    }
    close(descriptor);
    return opened;
}

namespace {

// The program's file as commandLine found it from the name it was started by, for a system
// without Linux's /proc/self/exe.
std::filesystem::path startedProgram;

}  // namespace

std::filesystem::path programFolder() {
    std::error_code error;
    // Linux names the running program's file, wherever it was started from.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? startedProgram.parent_path() : program.parent_path();
}

std::string pathText(const std::filesystem::path& path) {
    return path.string();
}

std::vector<std::string> commandLine(int argc, char** argv) {
    // A name with a slash is a path from the working folder the program started in, as it is
    // now; a bare name was found on PATH, which no longer tells where.
    if (argc > 0 && std::strchr(argv[0], '/') != nullptr) {
        std::error_code error;
        startedProgram = std::filesystem::weakly_canonical(argv[0], error);
        if (error) {
            startedProgram.clear();
        }
    }
    return std::vector<std::string>(argv, argv + argc);
}

bool tellUser(const std::string& text, bool error) {
    std::FILE* stream = error ? stderr : stdout;
    const bool written = std::fputs(text.c_str(), stream) >= 0;
    return std::fflush(stream) == 0 && written;
}

void writeWarningLine(const std::string& line) {
    const std::string whole = line + "\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, whole.data(), whole.size());
}

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;

}  // namespace

std::int64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * nanosecondsPerSecond + now.tv_nsec;
}

void sleepUntil(std::int64_t time) {
    // An absolute time: a wait cut short by a signal goes on to the same moment.
    const timespec until{static_cast<time_t>(time / nanosecondsPerSecond),
                         static_cast<long>(time % nanosecondsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}
