// Shared by the sound tests: a scratch HOME whose .asoundrc routes the default device, the
// module's bytes, and the offline render that what a device heard is compared with.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // A second's worth at least reached the device before the run ended.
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
    // Puts the file under path, given our module's bytes; a null one leaves no file at all.
    void (*put)(const std::string& path, const std::string& ours);
    // The reason the warning gives; null for a copy cut short where the player still reads it
    // as far as it goes, and plays it without a word.
    const char* why;
};

inline void put16(std::string& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline const BadModule badModules[] = {
    {"missing", nullptr, "No such file or directory"},
    {"empty", [](const std::string& path, const std::string&) { writeFile(path, ""); },
     "an empty file"},
    {"random bytes",
     [](const std::string& path, const std::string&) {
         std::string bytes(4096, '\0');
         std::uint32_t state = 12345;
         for (char& byte : bytes) {
             state = state * 1664525u + 1013904223u;
             byte = static_cast<char>(state >> 24);
         }
         writeFile(path, bytes);
     },
     "not a module the player knows"},
    {"header only",
     [](const std::string& path, const std::string& ours) { writeFile(path, ours.substr(0, 80)); },
     "a broken module"},
    {"cut inside the patterns",
     [](const std::string& path, const std::string& ours) {
         writeFile(path, ours.substr(0, 2000));
     },
     "a broken module"},
    {"cut inside the samples",
     [](const std::string& path, const std::string& ours) {
         writeFile(path, ours.substr(0, ours.size() / 2));
     },
     nullptr},
    {"header size 4 GB",
     [](const std::string& path, const std::string& ours) {
         std::string bytes = ours;
         put16(bytes, 60, 0xFFFF);
         put16(bytes, 62, 0xFFFF);
         writeFile(path, bytes);
     },
     "a broken module"},
    {"65535 channels, patterns and instruments",
     [](const std::string& path, const std::string& ours) {
         std::string bytes = ours;
         put16(bytes, 68, 0xFFFF);
         put16(bytes, 70, 0xFFFF);
         put16(bytes, 72, 0xFFFF);
         writeFile(path, bytes);
     },
     "a broken module"},
    {"first pattern of 65535 rows and 65535 bytes",
     [](const std::string& path, const std::string& ours) {
         std::string bytes = ours;
         put16(bytes, 336 + 5, 0xFFFF);
         put16(bytes, 336 + 7, 0xFFFF);
         writeFile(path, bytes);
     },
     "a broken module"},
    // Opened for reading, a pipe with no writer would wait for one for ever.
    {"a pipe", [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0600); },
     "not a regular file"},
    {"a folder", [](const std::string& path, const std::string&) { mkdir(path.c_str(), 0700); },
     "not a regular file"},
    // A sparse file: the size alone is refused, before anything is read.
    {"one byte over the limit",
     [](const std::string& path, const std::string&) {
         writeFile(path, "");
         truncate(path.c_str(), static_cast<off_t>(soundModuleByteLimit) + 1);
     },
     "larger than 64 MB"},
    {"packed with gzip",
     [](const std::string& path, const std::string& ours) {
         writeFile(path + ".plain", ours);
         const std::string command = "gzip -c '" + path + ".plain' > '" + path + "'";
         EXPECT_EQ(std::system(command.c_str()), 0);
         std::remove((path + ".plain").c_str());
     },
     "packed with gzip, and only unpacked modules are played"},
};

// What the warning says for a module file that cannot be loaded.
inline std::string moduleWarning(const std::string& file, const std::string& why) {
    return file + " cannot be loaded: " + why + "; the intro plays on silently.\n";
}

inline const std::string noDeviceWarning =
    "No sound device: ALSA's default output cannot be opened (Invalid argument); the intro "
    "plays on silently.\n";

// A refused module file is named in one line with its reason; one that loads (a copy cut
// inside its samples) plays and says nothing.
inline void expectModuleWarning(const BadModule& bad, const std::string& printed,
                                const std::string& file) {
    EXPECT_EQ(printed, bad.why != nullptr ? moduleWarning(file, bad.why) : "");
}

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
    if (bad.why != nullptr) {
        EXPECT_LE(home.played().size(), static_cast<std::size_t>(wavHeaderBytes));
    }
}

}  // namespace soundtest
