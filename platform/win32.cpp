#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/system_warning.h"

namespace {

std::wstring wide(const char* text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length);
    result.resize(static_cast<std::size_t>(length) - 1);
    return result;
}

std::string utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(length) - 1);
    return result;
}

// Whether the C runtime's stream goes anywhere: a redirection or a console.
bool streamGoesSomewhere(std::FILE* stream) {
    const intptr_t handle = _get_osfhandle(_fileno(stream));
    return handle != -1 && handle != -2 && reinterpret_cast<HANDLE>(handle) != nullptr;
}

// A program built for the desktop has no console; one started from a console writes to that
// one, through the streams that had nowhere to go (a redirection is kept). Asked once; false
// when there is no console to write to.
bool parentConsole() {
    static const bool attached = [] {
        const bool outputLost = !streamGoesSomewhere(stdout);
        const bool errorLost = !streamGoesSomewhere(stderr);
        if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) {
            return false;
        }
        if (outputLost) {
            std::freopen("CONOUT$", "w", stdout);
        }
        if (errorLost) {
            std::freopen("CONOUT$", "w", stderr);
        }
        return true;
    }();
    return attached;
}

}  // namespace

// Nothing to do: files here are opened read-only and every line to the user goes through
// tellUser or warnLine, which look where a stream goes first; opening NUL on a missing stream
// would hide the console a program started from one writes to.
void openMissingStandardStreams() {}

RegularFile openRegularFile(const char* path) {
    RegularFile opened;
    // Opening never waits on Windows, not for a pipe nor for a device; the check after it
    // refuses both.
    std::FILE* file = _wfopen(wide(path).c_str(), L"rb");
    if (file == nullptr) {
        opened.why = std::strerror(errno);
        return opened;
    }
    struct _stat64 status {};
    if (_fstat64(_fileno(file), &status) != 0) {
        opened.why = std::strerror(errno);
    } else if ((status.st_mode & _S_IFMT) != _S_IFREG) {
        opened.why = "not a regular file";
    } else {
        opened.file = file;
        opened.size = static_cast<std::uint64_t>(status.st_size);
        return opened;
    }
    std::fclose(file);
    return opened;
}

std::filesystem::path programFolder() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return {};
        }
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        // Truncated: long paths go up to 32767 characters.
        if (name.size() >= 32768) {
            return {};
        }
        name.resize(name.size() * 2);
    }
}

std::string pathText(const std::filesystem::path& path) {
    return utf8(path.c_str());
}

std::vector<std::string> commandLine(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(utf8(words[i]));
    }
    LocalFree(words);
    return arguments;
}

bool tellUser(const std::string& text, bool error) {
    std::FILE* stream = error ? stderr : stdout;
    if (streamGoesSomewhere(stream) || parentConsole()) {
        const bool written = std::fputs(text.c_str(), stream) >= 0;
        return std::fflush(stream) == 0 && written;
    }
    // Started from the desktop: no console to read it in.
    return MessageBoxW(nullptr, wide(text.c_str()).c_str(), L"invitation",
                       MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION)) != 0;
}

void writeWarningLine(const std::string& line) {
    const std::string whole = line + "\n";
    if (streamGoesSomewhere(stderr) || parentConsole()) {
        std::fwrite(whole.data(), 1, whole.size(), stderr);
        std::fflush(stderr);
    }
}

namespace {

LONGLONG ticksPerSecond() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    return frequency;
}

// High resolution where the system has it (Windows 10 1803 and later); else an ordinary
// timer, as fine as the period the display asks for with timeBeginPeriod. Made once and kept
// for the process: only the thread that presents frames waits on it.
HANDLE waitTimer() {
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
    static const HANDLE timer = [] {
        HANDLE made = CreateWaitableTimerExW(
            nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
        return made != nullptr ? made
                               : CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }();
    return timer;
}

}  // namespace

std::int64_t monotonicNanoseconds() {
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    // In two parts: the counter times a billion would overflow after a few days.
    const LONGLONG frequency = ticksPerSecond();
    return value.QuadPart / frequency * 1'000'000'000 +
           value.QuadPart % frequency * 1'000'000'000 / frequency;
}

void sleepUntil(std::int64_t time) {
    for (std::int64_t now = monotonicNanoseconds(); now < time; now = monotonicNanoseconds()) {
        // The timer in 100 ns units, negative for a time from now.
        LARGE_INTEGER due;
        due.QuadPart = -((time - now + 99) / 100);
        const HANDLE timer = waitTimer();
        if (timer != nullptr && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(timer, INFINITE);
        } else {
            Sleep(static_cast<DWORD>((time - now + 999'999) / 1'000'000));
        }
    }
}
