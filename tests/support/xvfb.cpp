/*
 * Starts X servers and test programs as child processes and collects how they ended. The Xvfb
 * constructor forks, then blocks on a pipe until the child reports its display number or dies, so
 * a constructed object is either ready or not running. Its destructor and the callers of
 * startProgram share waitForExit, which reaps the child. A failed exec ends the child with 127
 * instead of failing the start call. separateIpcLauncher gives a command to pass to the
 * constructor, and segmentModesOf reads the kernel's segment table as this process's own IPC
 * namespace sees it.
 */
#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

Xvfb::Xvfb(int depth, std::vector<std::string> extraArguments, std::vector<std::string> launcher)
    : Xvfb(XvfbScreen{640, 480, depth}, std::move(extraArguments), std::move(launcher)) {}

Xvfb::Xvfb(XvfbScreen screen, std::vector<std::string> extraArguments,
           std::vector<std::string> launcher) {
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // The server writes the display number it chose to this descriptor once it is ready.
        const std::string fd = std::to_string(fds[1]);
        const std::string size = std::to_string(screen.width) + "x" +
                                 std::to_string(screen.height) + "x" + std::to_string(screen.depth);
        // The launcher's words come first, so execvp looks it up in PATH and it runs the server as
        // its own command; with no launcher, argv[0] is Xvfb itself.
        std::vector<std::string> arguments = launcher;
        const std::vector<std::string> server = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                                 size,   "-nolisten",  "tcp", "-noreset"};
        arguments.insert(arguments.end(), server.begin(), server.end());
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be written twice.
        _exit(127);
    }
    // The parent must drop its write end before reading: only then does a server that dies early
    // give end of file below instead of a read that blocks for ever.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string number;
    char c;
    // Reads "99\n" as 99, which makes the display ":99"; end of file before any digit leaves
    // display_ empty and running() false.
    while (read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
        display_ = ":" + number;
    }
}

Xvfb::~Xvfb() {
    // pid_ is -1 when the pipe or the fork failed, and kill with -1 would signal every process
    // this user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (waitForExit(pid_, 5.0) < 0) {
            kill(pid_, SIGKILL);
        }
    }
}

std::vector<std::string> separateIpcLauncher() {
    for (const std::vector<std::string>& launcher :
         {std::vector<std::string>{"unshare", "--ipc"},
          std::vector<std::string>{"unshare", "--map-root-user", "--ipc"}}) {
        std::string probe;
        for (const auto& word : launcher) {
            probe += word + " ";
        }
        // Runs a harmless command under the launcher, as in "unshare --ipc true", since only
        // trying it shows whether this machine permits the namespace.
        if (std::system((probe + "true >/dev/null 2>&1").c_str()) == 0) {
            return launcher;
        }
    }
    return {};
}

std::vector<unsigned> segmentModesOf(pid_t creator) {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    std::vector<unsigned> modes;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0;
        long id = 0;
        std::string perms;
        unsigned long size = 0;
        long cpid = 0;
        fields >> key >> id >> perms >> size >> cpid;
        if (cpid == creator) {
            // The permissions column is octal text: "1600" becomes 01600, a segment with mode 0600
            // marked for removal.
            modes.push_back(static_cast<unsigned>(std::stoul(perms, nullptr, 8)));
        }
    }
    return modes;
}

pid_t startProgram(const std::string& program, const std::string& directory,
                   const std::string& display, const std::string& outputPath,
                   const std::vector<std::string>& extraEnvironment,
                   const std::vector<std::string>& arguments) {
    // Built before the fork: the child only execs.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    // Changing directory first makes a relative program or outputPath resolve against directory;
    // 126 tells this failure from a failed exec.
    if (chdir(directory.c_str()) != 0) {
        _exit(126);
    }
    if (display.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", display.c_str(), 1);
    }
    for (const auto& entry : extraEnvironment) {
        // putenv keeps the pointer it is given, so each entry gets a copy of its own. Coming after
        // DISPLAY is set, an entry can override it.
        putenv(strdup(entry.c_str()));
    }
    if (!outputPath.empty()) {
        const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
}

int waitForExit(pid_t pid, double timeoutSeconds) {
    // The process's own descriptor tells of its end; the time-out is a hang guard.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (ended >= 0) {
        pollfd wait{ended, POLLIN, 0};
        // A negative time-out would make poll wait without end, so it is raised to 0, which only
        // looks; 2.5 seconds become 2500 ms.
        poll(&wait, 1, static_cast<int>(std::max(0.0, timeoutSeconds) * 1000));
        close(ended);
    }
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status);
        }
        // A program killed by SIGKILL (9) gives 137, as in a shell.
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
    // 0 means the child still runs. The second waitpid blocks until the kill has taken effect, so
    // no zombie is left.
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return -1;
}
