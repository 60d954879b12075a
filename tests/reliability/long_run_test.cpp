// The whole timeline run headless for a long time: every phase makes no heap allocation per
// frame, and the resident memory stays flat after start-up while the music plays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <string>

#include "app/startup.h"
#include "app/timeline.h"
#include "assets/assets.h"
#include "display/display.h"
#include "display/headless_script.h"
#include "scene/scene.h"
#include "sound/sound.h"

namespace {

// Only the main thread's allocations count: that is the thread that draws and presents.
thread_local bool countAllocations = false;
long allocations = 0;

[[maybe_unused]] void noteAllocation() {
    if (countAllocations) {
        ++allocations;
    }
}

}  // namespace

#ifndef INVITATION_SANITIZED
// Every C and C++ allocation of the process passes through here; the sanitizers keep their
// own allocator, so there nothing is counted.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* pointer, std::size_t size);

extern "C" void* malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, std::size_t size) {
    noteAllocation();
    return __libc_realloc(pointer, size);
}
void* operator new(std::size_t size) {
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) {
        throw std::bad_alloc();
    }
    return pointer;
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* pointer) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer) noexcept {
    std::free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    std::free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    std::free(pointer);
}
// A quarter of a million frames, about three minutes in all.
constexpr long longRunFrames = 200000;
#else
// The sanitizers make a frame many times slower; a tenth of the run still passes every phase
// thousands of times.
constexpr long longRunFrames = 20000;
#endif

namespace {

constexpr long revealEnd = 256;
constexpr long curtainEnd = revealEnd + 60;
constexpr long closingFrames = 300;

// Kept where the compiler cannot see it unused, so the allocation is really made.
[[maybe_unused]] void* volatile keptAllocation = nullptr;

// The resident pages of this process, read without allocating.
long residentPages() {
    const int file = open("/proc/self/statm", O_RDONLY);
    std::array<char, 128> text{};
    const ssize_t length = read(file, text.data(), text.size() - 1);
    close(file);
    if (length <= 0) {
        return -1;
    }
    const char* field = text.data();
    while (*field != ' ' && *field != '\0') {
        ++field;
    }
    return std::strtol(field, nullptr, 10);
}

// Start-up as the intro makes it, headless, from the archive at path; the music is the test's.
void startUpFrom(const std::string& archivePath) {
    ASSERT_EQ(startUp({.archivePath = archivePath.c_str(), .modulePath = nullptr}),
              StartUpResult::ready)
        << archivePath;
}

// Runs the timeline until the closing sequence ends it; returns the last presentation.
long runUntilEnd(std::function<void(long index)> onFrame, std::function<bool(long)> escapeAt) {
    long last = -1;
    setHeadlessScript(
        {.escapeAt = std::move(escapeAt), .onFrame = [&last, &onFrame](long index, const Pixel*) {
             last = index;
             onFrame(index);
             return true;
         }});
    countAllocations = true;
    const TimelineEnd end = runTimeline();
    countAllocations = false;
    closeWindow();
    EXPECT_EQ(end, TimelineEnd::closed);
    return last;
}

// Escape in the main phase, and again inside the closing sequence, which restarts it.
constexpr long firstEscape = 1000;
constexpr long secondEscape = firstEscape + 150;
constexpr long lastFrame = secondEscape + closingFrames;
// The allocations counted up to each presentation.
std::array<long, lastFrame + 2> seen{};

// A file of the archive's length with random bytes, loaded and shown like any other, through
// every phase; returns the last presentation.
long runRandomArchive() {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("random-" + std::to_string(getpid()) + ".kvz"))
            .string();
    {
        std::mt19937 random(2024);
        std::string bytes(archive::totalBytes, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        std::ofstream(path, std::ios::binary) << bytes;
    }
    startUpFrom(path);
    std::filesystem::remove(path);
    if (testing::Test::HasFatalFailure()) {
        return -1;
    }
    return runUntilEnd(
        [](long index) {
            if (index < static_cast<long>(seen.size())) {
                seen[index] = allocations;
            }
        },
        [](long index) { return index == firstEscape || index == secondEscape; });
}

#ifdef INVITATION_SANITIZED
// The sanitizers keep their own allocator, so nothing is counted here: the run is the test,
// and any read outside a buffer or undefined behaviour on the way ends it with a report.
TEST(LongRun, EveryPhaseOfARandomArchiveRunsToItsEndUnderTheSanitizers) {
    ASSERT_EQ(runRandomArchive(), lastFrame);
}
#else
TEST(LongRun, EveryPhaseOfARandomArchiveDrawsWithoutAllocating) {
    ASSERT_EQ(runRandomArchive(), lastFrame);
    // The count is live: one allocation of our own is seen.
    const long counted = allocations;
    countAllocations = true;
    keptAllocation = std::malloc(64);
    countAllocations = false;
    std::free(keptAllocation);
    ASSERT_EQ(allocations - counted, 1);

    const struct {
        const char* phase;
        long first;
        long last;
    } phases[] = {
        {"title reveal", 0, revealEnd - 1},
        {"curtain opening", revealEnd, curtainEnd - 1},
        {"main phase", curtainEnd, firstEscape},
        {"closing sequence", firstEscape + 1, lastFrame},
    };
    for (const auto& phase : phases) {
        // Everything from the start of the timeline up to the phase's last presentation.
        const long before = phase.first == 0 ? 0 : seen[phase.first - 1];
        EXPECT_EQ(seen[phase.last] - before, 0) << phase.phase;
    }
}
#endif

// The intro's own data and music, as long as the machine allows: memory is taken at start-up
// and never again.
TEST(LongRun, ResidentMemoryStaysFlatWithTheMusicPlaying) {
    // The music goes to a device that takes everything and keeps nothing.
    const std::string home =
        (std::filesystem::temp_directory_path() / ("long-run-" + std::to_string(getpid())))
            .string();
    std::filesystem::create_directories(home);
    std::ofstream(home + "/.asoundrc") << "pcm.!default { type null }\n";
    setenv("HOME", home.c_str(), 1);

    startUpFrom(std::string(INTRO_DIR) + "/data.kvz");
    soundStartup();
    soundInit();
    soundStartBackgroundPlay(0);
    ASSERT_NE(soundPlayModule(soundLoadModule(INTRO_DIR "/module.xm"), 1), nullptr);

    // Start-up ends once every phase and the music have run for a while.
    constexpr long settled = 2000;
    static long baseline = 0;
    static long highest = 0;
    const long last = runUntilEnd(
        [](long index) {
            if (index == settled) {
                baseline = residentPages();
            } else if (index > settled && index % 1000 == 0) {
                highest = std::max(highest, residentPages());
            }
        },
        [](long index) { return index == longRunFrames; });
    ASSERT_EQ(last, longRunFrames + closingFrames);
    std::filesystem::remove_all(home);

    ASSERT_GT(baseline, 0);
    EXPECT_LE(highest - baseline, 4)
        << "resident pages grew from " << baseline << " to " << highest;
}

}  // namespace
