// The capture's pictures of single frames: the --frames files, PNG or the frame's own bytes,
// and the screenshot, written by several threads while the intro draws on, each beside its
// name and renamed into place when whole.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/capture_options.h"
#include "assets/assets.h"

// The folder and name of a picture the capture renames into place, checked before the first
// frame: the folder is there and the name is free or a regular file; throws CaptureError.
void checkPictureName(const std::filesystem::path& path);

// Compressing a PNG takes some 6 ms a frame and writing a raw frame is mostly the kernel
// taking in its bytes, so several threads write them, each a copy of its own, while the intro
// draws on. The first failure ends the capture at the next frame handed over, or at finish.
class FrameFiles {
  public:
    explicit FrameFiles(const CaptureOptions& options);
    ~FrameFiles();
    FrameFiles(const FrameFiles&) = delete;
    FrameFiles& operator=(const FrameFiles&) = delete;

    // Hands frame index over, to be written as --frames or the screenshot asks.
    void write(long index, const Pixel* frame);
    // Waits until every frame handed over is written.
    void finish();
    // After finish: puts the screenshot, written beside its name, in place.
    void placeScreenshot();

  private:
    struct Slot {
        long index = 0;
        std::vector<Pixel> pixels;
    };

    void throwIfFailed();
    void writeQueued();
    void writeFrameFile(long index, const Pixel* frame, std::vector<Pixel>& row);

    const CaptureOptions& options_;
    std::vector<Slot> slots_;
    std::vector<Slot*> free_;
    std::vector<Slot*> queued_;
    std::string error_;
    std::string screenshotPart_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};
