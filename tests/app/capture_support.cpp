#include "tests/app/capture_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Launch filesUpTo(rlim_t bytes) {
    Launch launch;
    launch.fileSizeLimit = bytes;
    return launch;
}

Launch memoryUpTo(rlim_t bytes) {
    Launch launch;
    launch.memoryLimit = bytes;
    return launch;
}

Launch standardOutputTo(const char* path) {
    Launch launch;
    launch.standardOutput = path;
    return launch;
}

// Starts argv[0] from PATH in a process group of its own, as a terminal would; stdout and
// stderr are kept apart.
Running start(const std::vector<std::string>& argv, const fs::path& folder, const Launch& launch) {
    static int runs = 0;
    Running running;
    running.outPath = folder / ("out-" + std::to_string(runs));
    running.errPath = folder / ("err-" + std::to_string(runs++));
    running.pid = fork();
    if (running.pid == 0) {
        setpgid(0, 0);
        std::freopen(
            launch.standardOutput != nullptr ? launch.standardOutput : running.outPath.c_str(), "w",
            stdout);
        std::freopen(running.errPath.c_str(), "w", stderr);
        for (const auto& [name, value] : launch.environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (!launch.workingFolder.empty() && chdir(launch.workingFolder.c_str()) != 0) {
            _exit(126);
        }
        const rlimit fileSize = {launch.fileSizeLimit, launch.fileSizeLimit};
        const rlimit memory = {launch.memoryLimit, launch.memoryLimit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        setrlimit(RLIMIT_AS, &memory);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return running;
}

// Waits for a started program; its status is -1 unless it exited.
Result finish(const Running& running) {
    Result result;
    int status = 0;
    if (running.pid > 0 && waitpid(running.pid, &status, 0) == running.pid && WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    }
    result.out = readText(running.outPath);
    result.err = readText(running.errPath);
    return result;
}

Result run(const std::vector<std::string>& argv, const fs::path& folder, const Launch& launch) {
    return finish(start(argv, folder, launch));
}

// The capture on the intro's own data and music.
std::vector<std::string> captureCommand(std::vector<std::string> args) {
    args.insert(args.begin(), {CAPTURE_PROGRAM, "--data", INTRO_DIR "/data.kvz", "--module",
                               INTRO_DIR "/module.xm"});
    return args;
}

Result capture(const std::vector<std::string>& args, const fs::path& folder, const Launch& launch) {
    return run(captureCommand(args), folder, launch);
}

long printedIndex(const Result& result) {
    return result.status == 0 && !result.out.empty() ? std::stol(result.out) : -1;
}

// A frame of the 32-bit layout, scale times the frame's size each way; empty when the file
// is not of that size.
Frame readBgrx(const fs::path& path, int scale) {
    const std::string bytes = readText(path);
    const std::size_t pixels = static_cast<std::size_t>(framePixels) * scale * scale;
    if (bytes.size() != pixels * sizeof(Pixel)) {
        return {};
    }
    Frame frame(pixels);
    std::memcpy(frame.data(), bytes.data(), bytes.size());
    return frame;
}

// Each pixel of a frame as a square of scale x scale.
Frame scaled(const Frame& frame, int scale) {
    if (frame.size() != static_cast<std::size_t>(framePixels)) {
        return {};
    }
    const int width = frameWidth * scale;
    Frame out(frame.size() * scale * scale);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int x = static_cast<int>(i % width) / scale;
        const int y = static_cast<int>(i / width) / scale;
        out[i] = frame[y * frameWidth + x];
    }
    return out;
}

fs::path frameFile(const fs::path& folder, long index, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06ld.%s", index, extension);
    return folder / name;
}

// The picture as the archive stores it, upright, every colour byte limited to limit.
Frame pictureFrame(const Picture24& picture, int limit) {
    Frame frame(framePixels);
    for (int y = 0; y < frameHeight; ++y) {
        const std::uint8_t* row = pictureRow(picture, y);
        for (int x = 0; x < frameWidth; ++x) {
            Pixel pixel = 0;
            for (int channel = 0; channel < 3; ++channel) {
                pixel |= Pixel{std::min<std::uint8_t>(row[x * 3 + channel], limit)}
                         << (8 * channel);
            }
            frame[y * frameWidth + x] = pixel;
        }
    }
    return frame;
}

// Counts differing pixels, so a failure says how far apart two frames are.
long differingPixels(const Frame& a, const Frame& b) {
    if (a.size() != b.size()) {
        return -1;
    }
    long count = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        count += a[i] != b[i];
    }
    return count;
}
