// Capture helpers: the video recorder that pipes frames to ffmpeg and adds the music rendered
// offline, and the progress line shown on a terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "assets/assets.h"

// A failure the capture reports in one line and ends on with status 1.
struct CaptureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// True when an executable of that name is on PATH.
bool onPath(const char* program);

enum class AudioCodec { aac, flac };

struct VideoSettings {
    std::filesystem::path output;
    std::string modulePath;
    bool lossless = false;
    AudioCodec audio = AudioCodec::aac;
    // Every pixel becomes a square of scale x scale, by ffmpeg's nearest-neighbour scaler.
    int scale = 1;
};

// The intro's paced rate: frame n of a video starts at n / 60 s.
inline constexpr int videoFrameRate = 60;
inline constexpr int audioSampleRate = 48000;
inline constexpr int samplesPerFrame = audioSampleRate / videoFrameRate;

// Encodes the presented frames as they come, then, once the last frame is known, renders the
// music for exactly that many frames and puts both into the output file.
class VideoRecorder {
  public:
    // Checks ffmpeg and the module and starts the encoder; throws CaptureError.
    explicit VideoRecorder(VideoSettings settings);
    ~VideoRecorder();
    VideoRecorder(const VideoRecorder&) = delete;
    VideoRecorder& operator=(const VideoRecorder&) = delete;

    void writeFrame(const Pixel* frame);
    // frameCount frames have been written; the output file is complete when this returns.
    void finish(long frameCount);

  private:
    void stopEncoder();
    void writeMusic(const std::filesystem::path& wavPath, long frameCount);

    VideoSettings settings_;
    std::filesystem::path workDirectory_;
    pid_t encoder_ = -1;
    int pipe_ = -1;
};

// "frames done / planned, frames a second, time left", redrawn on one line of a terminal at
// most ten times a second; silent when stderr is not a terminal.
class Progress {
  public:
    explicit Progress(long plannedFrames);
    void update(long framesDone);
    void finish(long framesDone);

  private:
    void draw(long framesDone);

    long planned_;
    bool shown_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
};
