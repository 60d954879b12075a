#include "app/capture_video.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/capture_error.h"
#include "sound/sound.h"

namespace {

constexpr int frameBytes = framePixels * 4;

// Two minutes: at the largest scale a slow machine takes a second or two a frame.
constexpr std::chrono::seconds defaultPatience{120};
constexpr long longestPatience = 86'400;

// The first thing ffmpeg logged, which names what it could not do, without the name of the
// part of ffmpeg that said it.
std::string firstLine(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    if (line.starts_with('[') && line.find("] ") != std::string::npos) {
        line.erase(0, line.find("] ") + 2);
    }
    return line;
}

ChildProcess startFfmpeg(const std::vector<std::string>& arguments, bool piped,
                         const std::filesystem::path& log) {
    ChildProcess ffmpeg;
    std::string why;
    if (!ffmpeg.start("ffmpeg", arguments, piped, log, why)) {
        throw CaptureError(why);
    }
    return ffmpeg;
}

// Waits for ffmpeg; throws, with the first line of its log, unless it ended well.
void awaitFfmpeg(ChildProcess& ffmpeg, const char* stage, const std::filesystem::path& log) {
    const ChildEnd end = ffmpeg.wait();
    if (end.interrupted) {
        throw CaptureError("interrupted");
    }
    if (end.status == 0) {
        return;
    }
    const std::string why = firstLine(log);
    throw CaptureError(std::string("ffmpeg failed while ") + stage + " (status " +
                       std::to_string(end.status) + ")" + (why.empty() ? "" : ": " + why));
}

// How ffmpeg is given a file: by its absolute name through the file protocol, so no name is
// read as an option, a protocol or a pattern.
std::string plainFile(const std::filesystem::path& path) {
    return "file:" + std::filesystem::absolute(path).string();
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

// The output's name and folder, checked before the first frame: the video is renamed over
// a regular file only, never over a folder or a device.
void checkOutputName(const std::filesystem::path& output) {
    const std::string name = output.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw CaptureError("--video " + output.string() + " names a folder, not a file");
    }
    const std::string extension = output.extension().string();
    if (extension.size() < 2 || !std::all_of(extension.begin() + 1, extension.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0;
        })) {
        throw CaptureError("--video " + output.string() +
                           " needs the container's extension, such as .mp4 or .mkv");
    }
    std::error_code error;
    const auto status = std::filesystem::status(output, error);
    if (std::filesystem::is_directory(status)) {
        throw CaptureError("--video " + output.string() + " is a folder");
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw CaptureError("--video " + output.string() + " is not a regular file");
    }
}

}  // namespace

std::chrono::seconds encoderPatience() {
    const char* given = std::getenv("INVITATION_FFMPEG_PATIENCE");
    if (given == nullptr || *given == '\0') {
        return defaultPatience;
    }
    const std::string_view text = given;
    long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds < 1 ||
        seconds > longestPatience) {
        throw CaptureError("INVITATION_FFMPEG_PATIENCE is a whole number of seconds from 1 to " +
                           std::to_string(longestPatience) + ", not \"" + std::string(text) + "\"");
    }
    return std::chrono::seconds(seconds);
}

VideoRecorder::VideoRecorder(VideoSettings settings)
    : settings_(std::move(settings)), patience_(encoderPatience()) {
    if (!onPath("ffmpeg")) {
        throw CaptureError("ffmpeg not found on PATH; install it (Debian: apt-get install ffmpeg)");
    }
    // Checked before any frame is drawn: a long capture should not fail at its very end.
    bool playable = renderModule(settings_.modulePath.c_str(), audioSampleRate, 0.1,
                                 [](const std::int16_t*, int) {});
    if (!playable) {
        throw CaptureError("Error reading module " + settings_.modulePath +
                           ": not a playable XM module.");
    }
    checkOutputName(settings_.output);

    // The work files sit beside the output, where there is room for a whole video and from
    // where it is renamed into place on the same file system.
    std::filesystem::path parent = settings_.output.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    std::string why;
    const std::filesystem::path made = makePrivateFolder(parent, ".invitation-capture-", why);
    if (made.empty()) {
        throw CaptureError("cannot make a work folder in " + parent.string() + ": " + why);
    }
    workDirectory_.path = std::filesystem::absolute(made);
    tryContainer();

    std::vector<std::string> arguments = {
        "-hide_banner", "-loglevel",
        "error",        "-nostats",
        "-f",           "rawvideo",
        "-pix_fmt",     "bgr0",
        "-video_size",  std::to_string(frameWidth) + "x" + std::to_string(frameHeight),
        "-framerate",   std::to_string(framesPerSecond),
        "-i",           "pipe:0"};
    const std::vector<std::string> codec = videoCodecArguments();
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    arguments.insert(arguments.end(),
                     {"-f", "nut", "-y", plainFile(workDirectory_.path / "frames.nut")});
    encoder_ = startFfmpeg(arguments, true, encoderLog());
}

VideoRecorder::WorkFolder::~WorkFolder() {
    if (!path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

std::vector<std::string> VideoRecorder::videoCodecArguments() const {
    return settings_.lossless ? losslessVideoPreset(settings_.scale)
                              : uploadVideoPreset(settings_.scale);
}

std::vector<std::string> VideoRecorder::containerArguments() const {
    std::vector<std::string> arguments = audioCodecArguments(settings_.audio);
    const std::string output = settings_.output.string();
    if (endsWith(output, ".mp4") || endsWith(output, ".mov") || endsWith(output, ".m4v")) {
        // The index goes first, so players can start before the whole file is read.
        arguments.insert(arguments.end(), {"-movflags", "+faststart"});
    }
    return arguments;
}

std::filesystem::path VideoRecorder::encoderLog() const {
    return workDirectory_.path / "encoder.log";
}

std::filesystem::path VideoRecorder::workOutput() const {
    // The output's own extension, so ffmpeg picks the container the user named.
    return workDirectory_.path / ("output" + settings_.output.extension().string());
}

// Runs ffmpeg on the given inputs and codecs, writing the output's container in the work
// folder.
void VideoRecorder::writeWorkOutput(std::vector<std::string> arguments, const char* stage,
                                    const std::filesystem::path& log) const {
    const std::vector<std::string> container = containerArguments();
    arguments.insert(arguments.end(), container.begin(), container.end());
    arguments.insert(arguments.end(), {"-y", plainFile(workOutput())});
    ChildProcess ffmpeg = startFfmpeg(arguments, false, log);
    awaitFfmpeg(ffmpeg, stage, log);
}

// One frame and a little silence through the very codecs into the very container, before
// the first frame is drawn: a name no container knows, or a pairing the container cannot
// hold, fails now rather than after the whole run.
void VideoRecorder::tryContainer() {
    std::vector<std::string> arguments = {
        "-hide_banner",
        "-loglevel",
        "error",
        "-nostats",
        "-f",
        "lavfi",
        "-i",
        "color=c=black:s=" + std::to_string(frameWidth) + "x" + std::to_string(frameHeight) +
            ":r=" + std::to_string(framesPerSecond),
        "-f",
        "lavfi",
        "-i",
        "anullsrc=r=" + std::to_string(audioSampleRate) + ":cl=stereo",
        "-frames:v",
        "1",
        "-t",
        "0.05"};
    const std::vector<std::string> codec = videoCodecArguments();
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    const std::filesystem::path log = workDirectory_.path / "trial.log";
    try {
        writeWorkOutput(arguments, "trying the container", log);
    } catch (const CaptureError& error) {
        if (stopSignal() != 0) {
            throw;
        }
        // The work file's name means nothing to the user; theirs does.
        std::string why = firstLine(log);
        const std::string workName = plainFile(workOutput());
        if (const std::size_t at = why.find(workName); at != std::string::npos) {
            why.replace(at, workName.size(), settings_.output.string());
        }
        throw CaptureError("ffmpeg cannot write " + settings_.output.string() + ": " + why);
    }
    std::filesystem::remove(workOutput());
}

void VideoRecorder::writeFrame(const Pixel* frame) {
    switch (encoder_.writeInput(frame, frameBytes, patience_)) {
        case InputResult::written:
            return;
        case InputResult::interrupted:
            throw CaptureError("interrupted");
        case InputResult::stalled:
            throw CaptureError("ffmpeg took nothing of a frame for " +
                               std::to_string(patience_.count()) + " s; gave up on it");
        case InputResult::closed:
            // ffmpeg has gone; its status says more than the broken pipe.
            stopEncoder();
            throw CaptureError("ffmpeg stopped taking frames");
        case InputResult::failed:
            break;
    }
    throw CaptureError(std::string("cannot hand a frame to ffmpeg: ") +
                       std::generic_category().message(errno));
}

void VideoRecorder::stopEncoder() {
    awaitFfmpeg(encoder_, "encoding the frames", encoderLog());
}

// The music as raw 16-bit stereo, which has no size field to outgrow.
void VideoRecorder::writeMusic(const std::filesystem::path& rawPath, long frameCount) {
    const long wanted = frameCount * samplesPerFrame;
    std::ofstream out(rawPath, std::ios::binary);
    long done = 0;
    // A little more than needed is asked for, so rounding in the renderer never leaves a gap.
    const double seconds = static_cast<double>(frameCount) / framesPerSecond + 0.1;
    const bool rendered = renderModule(
        settings_.modulePath.c_str(), audioSampleRate, seconds,
        [&](const std::int16_t* samples, int frames) {
            // After a stop signal the rest is mixed but not written.
            const long take = stopSignal() != 0 ? 0 : std::min<long>(frames, wanted - done);
            if (take > 0) {
                out.write(reinterpret_cast<const char*>(samples), take * 4);
                done += take;
            }
        });
    if (stopSignal() != 0) {
        throw CaptureError("interrupted");
    }
    if (!rendered) {
        throw CaptureError("Error reading module " + settings_.modulePath +
                           ": not a playable XM module.");
    }
    // Silence fills whatever the renderer did not give, so sound and picture end together.
    const std::vector<char> silence(4096, 0);
    while (done < wanted) {
        const long take = std::min<long>(wanted - done, 1024);
        out.write(silence.data(), take * 4);
        done += take;
    }
    out.close();
    if (!out) {
        throw CaptureError("cannot write the music beside " + settings_.output.string());
    }
}

void VideoRecorder::finish(long frameCount) {
    stopEncoder();
    const std::filesystem::path rawPath = workDirectory_.path / "music.raw";
    writeMusic(rawPath, frameCount);

    std::vector<std::string> arguments = {
        "-hide_banner", "-loglevel", "error", "-nostats", "-f", "nut", "-i",
        plainFile(workDirectory_.path / "frames.nut"), "-f", "s16le", "-ar",
        std::to_string(audioSampleRate), "-ac", "2", "-i", plainFile(rawPath), "-map", "0:v:0",
        "-map", "1:a:0", "-map_metadata", "-1", "-c:v", "copy",
        // Without it a container may carry a random id, and the same options would not give
        // the same bytes.
        "-fflags", "+bitexact"};
    writeWorkOutput(arguments, "adding the music", workDirectory_.path / "music.log");
}

void VideoRecorder::putInPlace() {
    if (stopSignal() != 0) {
        throw CaptureError("interrupted");
    }
    if (std::rename(workOutput().c_str(), settings_.output.c_str()) != 0) {
        throw CaptureError("cannot put the video in place as " + settings_.output.string() + ": " +
                           std::generic_category().message(errno));
    }
}
