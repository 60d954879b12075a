// Shared by the sound tests: a scratch HOME whose .asoundrc routes the default device, the
// module's bytes, and the offline render that what a device heard is compared with.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "tests/support/scratch_home.h"
#include "tests/support/xvfb.h"

namespace soundtest {

constexpr int rate = 48000;
constexpr int wavHeaderBytes = 44;

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::uint32_t little32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// A scratch HOME whose .asoundrc routes the default device, and the module the kit reads.
class Home : public ScratchHome {
  public:
    using ScratchHome::ScratchHome;
    std::string played() const { return readFile(path() + "/played.wav"); }
    void putModule(const std::string& bytes) const { writeFile(path() + "/module.xm", bytes); }
};

inline const char* const fileDevice =
    "pcm.!default { type file slave.pcm \"null\" file \"@HOME@/played.wav\" format \"wav\" }\n";
inline const char* const missingCard =
    "pcm.!default { type hw card 97 device 0 }\nctl.!default { type hw card 97 }\n";

inline std::vector<std::int16_t> offlineStart(int frames) {
    std::vector<std::int16_t> samples;
    renderModule(MODULE_PATH, rate, static_cast<double>(frames) / rate,
                 [&](const std::int16_t* block, int count) {
                     samples.insert(samples.end(), block, block + count * 2);
                 });
    return samples;
}

// What a device heard, from a wav file, against the module's first second rendered offline:
// 48 kHz, 16-bit stereo, not silent and the same samples. Returns the frames heard.
inline int expectModuleStart(const std::string& played) {
    if (played.size() <= static_cast<std::size_t>(wavHeaderBytes)) {
        ADD_FAILURE() << "nothing reached the device";
        return 0;
    }
    EXPECT_EQ(played.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(little32(played, 22) & 0xFFFF, 2u);  // channels
    EXPECT_EQ(little32(played, 24), 48000u);       // frames a second
    EXPECT_EQ(little32(played, 32) >> 16, 16u);    // bits a sample
    const int frames = static_cast<int>((played.size() - wavHeaderBytes) / 4);
    // A second's worth at least reached the device in the 1.5 s the probe ran.
    if (frames < rate) {
        ADD_FAILURE() << "less than a second reached the device: " << frames << " frames";
        return frames;
    }
    std::vector<std::int16_t> heard(static_cast<std::size_t>(rate) * 2);
    std::memcpy(heard.data(), played.data() + wavHeaderBytes, heard.size() * 2);
    const std::vector<std::int16_t> expected = offlineStart(rate);
    long long loud = 0;
    for (std::int16_t sample : heard) {
        loud += std::abs(sample) > 500;
    }
    EXPECT_GT(loud, rate / 10);
    EXPECT_TRUE(heard == expected) << "the device did not get the module's first second";
    return frames;
}

struct BadModule {
    const char* name;
    // Returns the file's bytes from our module's; a null maker leaves no file at all.
    std::string (*make)(const std::string& ours);
    bool mayLoad;  // a truncated copy may still be read, as far as it goes
};

inline void put16(std::string& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline const BadModule badModules[] = {
    {"missing", nullptr, false},
    {"empty", [](const std::string&) { return std::string(); }, false},
    {"random bytes",
     [](const std::string&) {
         std::string bytes(4096, '\0');
         std::uint32_t state = 12345;
         for (char& byte : bytes) {
             state = state * 1664525u + 1013904223u;
             byte = static_cast<char>(state >> 24);
         }
         return bytes;
     },
     false},
    {"header only", [](const std::string& ours) { return ours.substr(0, 80); }, false},
    {"cut inside the patterns", [](const std::string& ours) { return ours.substr(0, 2000); }, true},
    {"cut inside the samples",
     [](const std::string& ours) { return ours.substr(0, ours.size() / 2); }, true},
    {"header size 4 GB",
     [](const std::string& ours) {
         std::string bytes = ours;
         put16(bytes, 60, 0xFFFF);
         put16(bytes, 62, 0xFFFF);
         return bytes;
     },
     false},
    {"65535 channels, patterns and instruments",
     [](const std::string& ours) {
         std::string bytes = ours;
         put16(bytes, 68, 0xFFFF);
         put16(bytes, 70, 0xFFFF);
         put16(bytes, 72, 0xFFFF);
         return bytes;
     },
     false},
    {"first pattern of 65535 rows and 65535 bytes",
     [](const std::string& ours) {
         std::string bytes = ours;
         put16(bytes, 336 + 5, 0xFFFF);
         put16(bytes, 336 + 7, 0xFFFF);
         return bytes;
     },
     true},
};

inline void PrintTo(const BadModule& bad, std::ostream* out) {
    *out << bad.name;
}

// The case's name for GoogleTest: its description with every other character made '_'.
inline std::string testName(const testing::TestParamInfo<BadModule>& info) {
    std::string name;
    for (const char* c = info.param.name; *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

// A refused module leaves the device nothing but the file's header.
inline void expectUnheardIfRefused(const BadModule& bad, const Home& home) {
    if (!bad.mayLoad) {
        EXPECT_LE(home.played().size(), static_cast<std::size_t>(wavHeaderBytes));
    }
}

}  // namespace soundtest
