// The capture's video: the presented frames piped to ffmpeg as they come, and the music,
// rendered offline for exactly as many frames, put beside them in the container the output's
// name asks for.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/video_presets.h"
#include "assets/assets.h"
#include "platform/process.h"

struct VideoSettings {
    std::filesystem::path output;
    std::string modulePath;
    bool lossless = false;
    AudioCodec audio = AudioCodec::aac;
    // Every pixel becomes a square of scale x scale, by ffmpeg's nearest-neighbour scaler.
    int scale = 1;
};

// How long an encoder may take nothing of a frame before the capture gives up on it:
// generous, as a slow disk or a busy machine only slows it, unless INVITATION_FFMPEG_PATIENCE
// gives other whole seconds. Throws CaptureError on a value that is no such number.
std::chrono::seconds encoderPatience();

// Everything is made in a work folder beside the output, which is renamed into place only
// when whole, so an earlier file of that name stays as it was until then.
class VideoRecorder {
  public:
    // Checks ffmpeg, the module, the output's name and folder and that ffmpeg can write the
    // container its extension names, then starts the encoder; throws CaptureError.
    explicit VideoRecorder(VideoSettings settings);
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    void writeFrame(const Pixel* frame);
    // frameCount frames have been written; the video is complete, in the work folder, when
    // this returns.
    void finish(long frameCount);
    // Renames the complete video over the output's name.
    void putInPlace();

  private:
    void stopEncoder();
    void writeMusic(const std::filesystem::path& rawPath, long frameCount);
    void tryContainer();
    void writeWorkOutput(std::vector<std::string> arguments, const char* stage,
                         const std::filesystem::path& log) const;
    std::vector<std::string> videoCodecArguments() const;
    std::vector<std::string> containerArguments() const;
    std::filesystem::path encoderLog() const;
    // The output as ffmpeg writes it, in the work folder.
    std::filesystem::path workOutput() const;

    VideoSettings settings_;
    std::chrono::seconds patience_;
    // Removed with everything in it when the recorder goes, also when its constructor fails.
    struct WorkFolder {
        std::filesystem::path path;
        WorkFolder() = default;
        WorkFolder(const WorkFolder&) = delete;
        WorkFolder& operator=(const WorkFolder&) = delete;
        ~WorkFolder();
    };
    WorkFolder workDirectory_;
    // Declared after the work folder, so that it ends before its folder is removed.
    ChildProcess encoder_;
};
