// Capture helpers: the video recorder that pipes frames to ffmpeg and adds the music rendered
// offline, and the progress line shown on a terminal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "assets/assets.h"

// A failure the capture reports in one line and ends on with status 1.
struct CaptureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The signal (SIGINT, SIGTERM or SIGHUP) that asked the capture to stop, or 0. The capture
// stops at the next frame or step, removes its work files and ends with 128 + the signal.
extern volatile std::sig_atomic_t stopSignal;
// Sets stopSignal on those three signals. A vanished ffmpeg and a file grown past the size
// limit then show as failed writes, not as a silent death.
void catchStopSignals();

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
// music for exactly that many frames and puts both into the output file. Everything is made
// in a work folder beside the output, which is renamed into place only when whole, so an
// earlier file of that name stays as it was until then.
class VideoRecorder {
  public:
    // Checks ffmpeg, the module, the output's name and folder and that ffmpeg can write the
    // container its extension names, then starts the encoder; throws CaptureError.
    explicit VideoRecorder(VideoSettings settings);
    ~VideoRecorder();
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
    // Removed with everything in it when the recorder goes, also when its constructor fails.
    struct WorkFolder {
        std::filesystem::path path;
        WorkFolder() = default;
        WorkFolder(const WorkFolder&) = delete;
        WorkFolder& operator=(const WorkFolder&) = delete;
        ~WorkFolder();
    };
    WorkFolder workDirectory_;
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
