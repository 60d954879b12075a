// The intro's module as players see it: its layout, its sound, its loop, a second XM reader's
// view of it, and the tool that makes it the same every time.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmp.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "sound/sound.h"

namespace {

// Frames a second for both the offline render and libxmp's player, so frame counts below turn into
// seconds by the same number.
constexpr int rate = 48000;
constexpr int intendedChannels = 12;
constexpr int intendedInstruments = 11;
constexpr int intendedPatterns = 10;
constexpr int intendedOrders = 13;
// A zero-based place in the order list, as libxmp counts: of the 13 orders, 0 and 1 are heard once
// and the loop runs from 2 to 12.
constexpr int intendedRestart = 2;
// 64 rows of 6 ticks, each tick lasting 2.5 / tempo seconds: at 125 that is 384 ticks of 0.02 s,
// or 7.68 s a pattern. The sections and the restart time below hold only while the song keeps this
// speed, tempo and pattern length.
constexpr double secondsPerPattern = 64 * 6 * 2.5 / 125;

// A file that cannot be opened gives an empty string, not an error, so a caller who must tell the
// two apart checks for emptiness.
std::string readFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), {}};
}

// Owns a libxmp context with the module loaded into it. After a failed load info stays zeroed and
// its mod pointer null, so a test asserts loaded before it reads info.
struct Loaded {
    Loaded() : context(xmp_create_context()) {
        loaded = xmp_load_module(context, const_cast<char*>(MODULE_PATH)) == 0;
        if (loaded) {
            xmp_get_module_info(context, &info);
        }
    }
    ~Loaded() {
        // Only a loaded module is released, and before the context that holds it is freed.
        if (loaded) {
            xmp_release_module(context);
        }
        xmp_free_context(context);
    }
    xmp_context context;
    xmp_module_info info{};
    bool loaded = false;
};

TEST(Module, LibxmpReadsTheIntendedLayout) {
    Loaded module;
    ASSERT_TRUE(module.loaded);
    const xmp_module& mod = *module.info.mod;
    EXPECT_NE(std::string(mod.type).find("XM 1.04"), std::string::npos) << mod.type;
    EXPECT_EQ(mod.chn, intendedChannels);
    EXPECT_EQ(mod.ins, intendedInstruments);
    EXPECT_EQ(mod.len, intendedOrders);
    EXPECT_EQ(mod.rst, intendedRestart);
    // The order list may name a pattern more than once: 13 orders must come down to 10 different
    // patterns.
    std::set<int> distinct(mod.xxo, mod.xxo + mod.len);
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(intendedPatterns));
    // In milliseconds. 13 orders of 7.68 s make 99.84 s, so the limit of 90 s leaves some room.
    EXPECT_GE(module.info.seq_data[0].duration, 90 * 1000);
    for (int i = 0; i < mod.smp; ++i) {
        const xmp_sample& sample = mod.xxs[i];
        SCOPED_TRACE(mod.xxi[i].name);
        EXPECT_GT(sample.len, 0);
        EXPECT_TRUE(sample.flg & XMP_SAMPLE_16BIT);
        // A loop must hold something and may end exactly at the sample's end, but not past it.
        if (sample.flg & XMP_SAMPLE_LOOP) {
            EXPECT_LT(sample.lps, sample.lpe);
            EXPECT_LE(sample.lpe, sample.len);
        }
    }
    for (int i = 0; i < mod.ins; ++i) {
        const xmp_instrument& instrument = mod.xxi[i];
        SCOPED_TRACE(instrument.name);
        ASSERT_EQ(instrument.nsm, 1);
        EXPECT_LE(instrument.sub[0].vol, 64);
        // Envelope points lie in the array as pairs of time and level, so the odd entries are the
        // levels, with 64 as full volume.
        for (int point = 0; point < instrument.aei.npt; ++point) {
            EXPECT_LE(instrument.aei.data[point * 2 + 1], 64);
        }
    }
}

// Renders one pass through the order list and sums the squared samples of each order position
// apart, so that a silent stretch cannot hide behind loud ones. A position the render never
// reaches keeps zero energy and fails the lower bound.
TEST(Module, EveryPatternSoundsWithoutClipping) {
    const int totalPatterns = intendedOrders;
    // 7.68 s at 48000 is 368640 frames; rounding keeps a floating-point product just under that
    // from losing a frame.
    const long long framesPerPattern = std::llround(secondsPerPattern * rate);
    std::vector<double> energy(totalPatterns, 0.0);
    long long frame = 0;
    long long clipped = 0;
    long long samples = 0;
    ASSERT_TRUE(renderModule(MODULE_PATH, rate, totalPatterns * secondsPerPattern,
                             [&](const std::int16_t* block, int frames) {
                                 // The frame count runs on across blocks, since a block may
                                 // straddle two positions: frame 368639 belongs to section 0 and
                                 // 368640 to section 1. The cap puts frames past the nominal end
                                 // into the last section.
                                 for (int i = 0; i < frames; ++i, ++frame) {
                                     const auto section = std::min<long long>(
                                         frame / framesPerPattern, totalPatterns - 1);
                                     for (int c = 0; c < 2; ++c) {
                                         const double value = block[i * 2 + c];
                                         energy[section] += value * value;
                                         // As a double, -32768 has an absolute value, so both ends
                                         // of the 16-bit range count as clipped.
                                         clipped += std::abs(value) >= 32767;
                                         ++samples;
                                     }
                                 }
                             }));
    for (int section = 0; section < totalPatterns; ++section) {
        // Twice the frames, because the energy holds the left and the right samples.
        const double rms = std::sqrt(energy[section] / (framesPerPattern * 2));
        // The quiet intro sits near 1800, the full parts near 6500.
        EXPECT_GT(rms, 1000) << "order position " << section;
        EXPECT_LT(rms, 12000) << "order position " << section;
    }
    // Under one sample in a thousand may touch the limits; the strict comparison also fails when
    // nothing was rendered.
    EXPECT_LT(clipped, samples / 1000);
}

TEST(Module, ReturnsToItsRestartPositionAfterTheEnd) {
    Loaded module;
    ASSERT_TRUE(module.loaded);
    // Format flags of 0 ask for 16-bit stereo, which the sample arithmetic below relies on.
    ASSERT_EQ(xmp_start_player(module.context, rate, 0), 0);
    xmp_frame_info info{};
    double seconds = 0;
    double firstPassEnergy = 0, afterLoopEnergy = 0;
    long long firstPassFrames = 0, afterLoopFrames = 0;
    int previousPosition = -1;
    bool looped = false;
    // Compares the second after the loop with the second at the first arrival at the
    // restart position: a seamless loop neither drops out nor jumps in level.
    while (seconds < 200) {
        ASSERT_EQ(xmp_play_frame(module.context), 0);
        xmp_get_frame_info(module.context, &info);
        // Only the first frame after the wrap is checked. previousPosition still holds the frame
        // before it, and seconds the time played up to it, which must match libxmp's own length
        // within 100 ms.
        if (info.loop_count > 0 && !looped) {
            looped = true;
            EXPECT_EQ(info.pos, intendedRestart);
            EXPECT_EQ(previousPosition, intendedOrders - 1);
            EXPECT_NEAR(seconds * 1000, info.total_time, 100);
        }
        const auto* samples = static_cast<const std::int16_t*>(info.buffer);
        // buffer_size is in bytes, so this counts single samples, left and right together. The two
        // Frames totals count the same way, and rate * 2 of them make one second.
        const int count = info.buffer_size / 2;
        double energy = 0;
        for (int i = 0; i < count; ++i) {
            energy += static_cast<double>(samples[i]) * samples[i];
        }
        // 2 * 7.68 = 15.36 s, so the first window runs from 15.36 s to 16.36 s.
        const double atRestart = intendedRestart * secondsPerPattern;
        if (seconds >= atRestart && seconds < atRestart + 1) {
            firstPassEnergy += energy;
            firstPassFrames += count;
        }
        if (looped && afterLoopFrames < rate * 2) {
            afterLoopEnergy += energy;
            afterLoopFrames += count;
        }
        if (looped && afterLoopFrames >= rate * 2) {
            break;
        }
        // Updated last, so that the loop check above sees the position and time before the current
        // frame.
        previousPosition = info.pos;
        seconds += info.frame_time / 1e6;
    }
    // Without a loop the second window is empty and its mean would divide by zero.
    ASSERT_TRUE(looped);
    const double firstRms = std::sqrt(firstPassEnergy / firstPassFrames);
    const double loopRms = std::sqrt(afterLoopEnergy / afterLoopFrames);
    EXPECT_NEAR(loopRms / firstRms, 1.0, 0.25);
}

TEST(Module, OpenmptReadsItWithoutWarningsAndAgreesOnLength) {
    const std::string bytes = readFile(MODULE_PATH);
    std::vector<std::string> messages;
    int error = 0;
    // The log callback is a plain C function pointer, so the lambda captures nothing and gets the
    // message list through its user argument.
    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(),
        [](const char* message, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(message);
        },
        &messages, nullptr, nullptr, &error, nullptr, nullptr);
    ASSERT_NE(module, nullptr);
    const char* warnings = openmpt_module_get_metadata(module, "warnings");
    EXPECT_STREQ(warnings, "");
    openmpt_free_string(warnings);
    EXPECT_EQ(openmpt_module_get_num_channels(module), intendedChannels);
    EXPECT_EQ(openmpt_module_get_num_instruments(module), intendedInstruments);
    EXPECT_EQ(openmpt_module_get_num_patterns(module), intendedPatterns);
    Loaded xmp;
    ASSERT_TRUE(xmp.loaded);
    // The two libraries time the song on their own; libxmp's milliseconds are turned into seconds
    // and may differ by one second.
    EXPECT_NEAR(openmpt_module_get_duration_seconds(module), xmp.info.seq_data[0].duration / 1000.0,
                1.0);
    openmpt_module_destroy(module);
    for (const std::string& message : messages) {
        // Leaving out the first letter matches both "Warning" and "warning".
        EXPECT_EQ(message.find("arning"), std::string::npos) << message;
    }
}

// Runs makemodule on song and returns its exit status and what it wrote to stderr.
int runMakemodule(const std::string& song, const std::string& output, std::string& said) {
    const std::string errors = output + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        // Done in the child alone, so the test's own stderr stays where it was.
        std::freopen(errors.c_str(), "w", stderr);
        execl(MAKEMODULE_PATH, MAKEMODULE_PATH, song.c_str(), output.c_str(), nullptr);
        // Reached only when execl fails. _exit skips the exit handlers and buffers copied from the
        // test process; 127 is the shell's code for a command that cannot be run.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    said = readFile(errors);
    std::remove(errors.c_str());
    // A tool ended by a signal gives -1, which no real exit status equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process number keeps test processes running at once from writing over each other's files.
std::string temporaryPath(const std::string& name) {
    return testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
}

TEST(Makemodule, MakesTheSameBytesEveryRun) {
    const std::string first = temporaryPath("first.xm"), second = temporaryPath("second.xm");
    std::string said;
    ASSERT_EQ(runMakemodule(SONG_PATH, first, said), 0) << said;
    ASSERT_EQ(runMakemodule(SONG_PATH, second, said), 0) << said;
    const std::string bytes = readFile(first);
    // Two unreadable files would both come back empty and compare equal.
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == readFile(second));
    // The module the other tests load must also be what the tool makes from the song now.
    // EXPECT_TRUE keeps a mismatch from printing the binary data.
    EXPECT_TRUE(bytes == readFile(MODULE_PATH));
    std::remove(first.c_str());
    std::remove(second.c_str());
}

}  // namespace
