// The kit for real: the intro's start-up calls in a child process whose ALSA configuration
// (a HOME of its own) routes the default device to a file, or to a card that does not exist.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "tests/support/xvfb.h"

namespace {

constexpr int rate = 48000;
constexpr int wavHeaderBytes = 44;

std::string readFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), {}};
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::uint32_t little32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// A scratch HOME with an .asoundrc, removed with everything in it.
class Home {
  public:
    explicit Home(const std::string& asoundrc) {
        std::string pattern = testing::TempDir() + "/kit_XXXXXX";
        path_ = mkdtemp(pattern.data());
        std::string config = asoundrc;
        for (std::size_t at; (at = config.find("@HOME@")) != std::string::npos;) {
            config.replace(at, 6, path_);
        }
        writeFile(path_ + "/.asoundrc", config);
    }
    ~Home() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

    // Runs the probe here for the given time; returns its exit status and what it printed.
    int runProbe(int milliseconds, std::string& printed) const {
        const std::string output = path_ + "/printed.txt";
        const pid_t pid = startProgram(PROBE_PATH, path_, "", output,
                                       {"HOME=" + path_, "XDG_CONFIG_HOME=" + path_ + "/.config",
                                        "SOUND_PROBE_MS=" + std::to_string(milliseconds)});
        const int status = waitForExit(pid, 30.0);
        printed = readFile(output);
        return status;
    }

  private:
    std::string path_;
};

const char* const fileDevice =
    "pcm.!default { type file slave.pcm \"null\" file \"@HOME@/played.wav\" format \"wav\" }\n";
const char* const missingCard =
    "pcm.!default { type hw card 97 device 0 }\nctl.!default { type hw card 97 }\n";

std::vector<std::int16_t> offlineStart(int frames) {
    std::vector<std::int16_t> samples;
    renderModule(MODULE_PATH, rate, static_cast<double>(frames) / rate,
                 [&](const std::int16_t* block, int count) {
                     samples.insert(samples.end(), block, block + count * 2);
                 });
    return samples;
}

TEST(Kit, PlaysTheModuleToTheDefaultDevice) {
    Home home(fileDevice);
    std::filesystem::copy_file(MODULE_PATH, home.path() + "/module.xm");
    std::string printed;
    ASSERT_EQ(home.runProbe(1500, printed), 0);
    EXPECT_EQ(printed, "");

    const std::string played = readFile(home.path() + "/played.wav");
    ASSERT_GT(played.size(), static_cast<std::size_t>(wavHeaderBytes));
    EXPECT_EQ(played.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(little32(played, 22) & 0xFFFF, 2u);  // channels
    EXPECT_EQ(little32(played, 24), 48000u);       // frames a second
    EXPECT_EQ(little32(played, 32) >> 16, 16u);    // bits a sample
    const int frames = static_cast<int>((played.size() - wavHeaderBytes) / 4);
    // A second's worth at least reached the device in the 1.5 s the probe ran.
    ASSERT_GE(frames, rate);
    // The null device takes whatever comes; the kit still hands it one buffer a poll at most,
    // not a mix as fast as the processor goes.
    EXPECT_LT(frames, rate * 30);
    std::vector<std::int16_t> heard(static_cast<std::size_t>(rate) * 2);
    std::memcpy(heard.data(), played.data() + wavHeaderBytes, heard.size() * 2);
    const std::vector<std::int16_t> expected = offlineStart(rate);
    long long loud = 0;
    for (std::int16_t sample : heard) {
        loud += std::abs(sample) > 500;
    }
    EXPECT_GT(loud, rate / 10);
    EXPECT_TRUE(heard == expected) << "the device did not get the module's first second";
}

TEST(Kit, FallsBackToSilenceWhenNoDeviceOpens) {
    Home home(missingCard);
    std::filesystem::copy_file(MODULE_PATH, home.path() + "/module.xm");
    std::string printed;
    EXPECT_EQ(home.runProbe(700, printed), 0);
    EXPECT_EQ(printed, "");
}

// The process ends with std::exit while the player thread mixes or writes: at once, soon
// after the device opened, and once playing has settled.
TEST(Kit, ExitsCleanlyWhilePlaying) {
    for (const char* config : {fileDevice, missingCard}) {
        for (int milliseconds : {0, 3, 25, 120}) {
            SCOPED_TRACE(std::string(config) + " after " + std::to_string(milliseconds) + " ms");
            Home home(config);
            std::filesystem::copy_file(MODULE_PATH, home.path() + "/module.xm");
            std::string printed;
            EXPECT_EQ(home.runProbe(milliseconds, printed), 0);
            EXPECT_EQ(printed, "");
        }
    }
}

struct BadModule {
    const char* name;
    // Returns the file's bytes from our module's; a null maker leaves no file at all.
    std::string (*make)(const std::string& ours);
    bool mayLoad;  // a truncated copy may still be read, as far as it goes
};

void put16(std::string& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

const BadModule badModules[] = {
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

class BadModuleTest : public testing::TestWithParam<BadModule> {};

TEST_P(BadModuleTest, IsRefusedOrPlaysHarmlessly) {
    const BadModule& bad = GetParam();
    Home home(fileDevice);
    const std::string path = home.path() + "/module.xm";
    if (bad.make != nullptr) {
        writeFile(path, bad.make(readFile(MODULE_PATH)));
    }
    ModuleHandle module = soundLoadModule(path.c_str());
    if (!bad.mayLoad) {
        EXPECT_EQ(module, nullptr);
        EXPECT_FALSE(renderModule(path.c_str(), rate, 0.1, [](const std::int16_t*, int) {}));
    }
    EXPECT_EQ(soundPlayModule(nullptr, 1), nullptr);

    std::string printed;
    EXPECT_EQ(home.runProbe(300, printed), 0);
    EXPECT_EQ(printed, "");
    if (!bad.mayLoad) {
        // Refused: nothing but the file's header reaches the device.
        EXPECT_LE(readFile(home.path() + "/played.wav").size(),
                  static_cast<std::size_t>(wavHeaderBytes));
    }
}

INSTANTIATE_TEST_SUITE_P(Kit, BadModuleTest, testing::ValuesIn(badModules),
                         [](const testing::TestParamInfo<BadModule>& param) {
                             std::string name;
                             for (const char* c = param.param.name; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
