// What the capture's tests share: invitation-capture run as a program on the intro's own data
// and music, with its standard streams kept, its environment and limits set, and its frames read
// back; each test in a fresh folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "assets/assets.h"

using Frame = std::vector<Pixel>;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh folder per test, so tests can run side by side.
class WorkFolder {
  public:
    WorkFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "capture-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~WorkFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// How a program is started: environment overrides, working folder, where its standard
// output goes instead of a kept file, and limits on the size of files it writes and on its
// memory.
struct Launch {
    std::map<std::string, std::string> environment;
    std::filesystem::path workingFolder;
    const char* standardOutput = nullptr;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    rlim_t memoryLimit = RLIM_INFINITY;
};

struct Running {
    pid_t pid = -1;
    std::filesystem::path outPath;
    std::filesystem::path errPath;
};

std::string readText(const std::filesystem::path& path);

Launch filesUpTo(rlim_t bytes);
Launch memoryUpTo(rlim_t bytes);
Launch standardOutputTo(const char* path);

// Starts argv[0] from PATH in a process group of its own, as a terminal would; stdout and
// stderr are kept apart, in folder.
Running start(const std::vector<std::string>& argv, const std::filesystem::path& folder,
              const Launch& launch = {});
// Waits for a started program; its status is -1 unless it exited.
Result finish(const Running& running);
Result run(const std::vector<std::string>& argv, const std::filesystem::path& folder,
           const Launch& launch = {});

// The capture on the intro's own data and music.
std::vector<std::string> captureCommand(std::vector<std::string> args);
Result capture(const std::vector<std::string>& args, const std::filesystem::path& folder,
               const Launch& launch = {});
// The index the run printed, or -1.
long printedIndex(const Result& result);

// A frame of the 32-bit layout, scale times the frame's size each way; empty when the file
// is not of that size.
Frame readBgrx(const std::filesystem::path& path, int scale = 1);

// Each pixel of a frame as a square of scale x scale.
Frame scaled(const Frame& frame, int scale);

std::filesystem::path frameFile(const std::filesystem::path& folder, long index,
                                const char* extension = "bgrx");

// The picture as the archive stores it, upright, every colour byte limited to limit.
Frame pictureFrame(const Picture24& picture, int limit = 255);

// Counts differing pixels, so a failure says how far apart two frames are.
long differingPixels(const Frame& a, const Frame& b);

// A test with the intro's archive loaded and a fresh folder of its own.
class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        ASSERT_TRUE(loadArchive(INTRO_DIR "/data.kvz")) << "the build makes " INTRO_DIR "/data.kvz";
    }
    const std::filesystem::path& folder() const { return folder_.path(); }

  private:
    WorkFolder folder_;
};
