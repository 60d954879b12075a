#include "app/capture_video.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sound/sound.h"

extern char** environ;

namespace {

constexpr int frameBytes = framePixels * 4;

std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Runs ffmpeg with arguments; when input is given, its stdin is a pipe whose write end is
// stored there. Returns the child's pid.
pid_t spawnFfmpeg(const std::vector<std::string>& arguments, int* input) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ffmpeg"));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    int ends[2] = {-1, -1};
    if (input != nullptr && pipe2(ends, O_CLOEXEC) != 0) {
        throw CaptureError(systemError("cannot make a pipe to ffmpeg"));
    }
    if (input != nullptr) {
        // A pipe near a frame's size lets ffmpeg take each frame in a few reads rather than
        // a few dozen; where the system allows less, the default pipe still works.
        fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // ffmpeg's own messages go to our stderr; its stdout would mix with the printed index.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (input != nullptr) {
        close(ends[0]);
    }
    if (failed != 0) {
        if (input != nullptr) {
            close(ends[1]);
        }
        errno = failed;
        throw CaptureError(systemError("cannot run ffmpeg"));
    }
    if (input != nullptr) {
        *input = ends[1];
    }
    return pid;
}

// Waits for ffmpeg; throws unless it ended well.
void awaitFfmpeg(pid_t pid, const char* stage) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            throw CaptureError(systemError("cannot wait for ffmpeg"));
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    throw CaptureError(std::string("ffmpeg failed while ") + stage + " (status " +
                       std::to_string(code) + ")");
}

void putLittleEndian(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>(value >> (8 * i) & 0xFF));
    }
}

void writeWavHeader(std::ofstream& out, std::uint32_t dataBytes) {
    out.write("RIFF", 4);
    putLittleEndian(out, 36 + dataBytes, 4);
    out.write("WAVEfmt ", 8);
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, 1, 2);  // integer PCM
    putLittleEndian(out, 2, 2);
    putLittleEndian(out, audioSampleRate, 4);
    putLittleEndian(out, audioSampleRate * 4, 4);
    putLittleEndian(out, 4, 2);
    putLittleEndian(out, 16, 2);
    out.write("data", 4);
    putLittleEndian(out, dataBytes, 4);
}

// The upload preset's ceiling, from the video sites' recommendations for 60 frames a second,
// by the height of the picture: 640 x 480 is their 480p, 1280 x 960 falls in 1080p,
// 1920 x 1440 is 1440p and 2560 x 1920 falls in 2160p.
struct UploadRate {
    int height;
    const char* rate;
    const char* buffer;
};
constexpr UploadRate uploadRates[] = {
    {480, "4M", "8M"}, {720, "7500k", "15M"}, {1080, "12M", "24M"}, {1440, "24M", "48M"}};
constexpr UploadRate largestUploadRate = {0, "53M", "106M"};

// The upload preset: H.264 High profile in 4:2:0 with colours in BT.709 and marked so,
// closed groups of pictures of half a second with two B-frames between references, quality
// 18 but never above the sites' bit rate for the size. The sites encode again from this, so
// it should keep every edge of the pixels; from scale 2 on each pixel holds at least one
// whole 4:2:0 colour sample of its own.
std::vector<std::string> uploadVideoPreset(int scale) {
    const int height = frameHeight * scale;
    UploadRate limit = largestUploadRate;
    for (const UploadRate& rate : uploadRates) {
        if (height <= rate.height) {
            limit = rate;
            break;
        }
    }
    // Colours are converted at the frame's size, pixels made squares in 4:4:4, and only then
    // are the colour samples averaged over 2 x 2 pixels. Scaling in RGB before converting
    // costs half as much again; scaling and converting in one step takes the colour of one
    // pixel in four, which doubled the error at 3x.
    std::string filter = "scale=out_color_matrix=bt709:out_range=tv,format=";
    if (scale > 1) {
        const std::string factor = std::to_string(scale);
        filter += "yuv444p,scale=iw*" + factor + ":ih*" + factor +
                  ":flags=neighbor,format=yuv444p,scale=flags=area,format=";
    }
    filter += "yuv420p";
    std::vector<std::string> arguments = {"-vf", filter};
    const std::vector<std::pair<const char*, std::string>> settings = {
        {"-c:v", "libx264"},
        {"-preset", "veryfast"},
        {"-profile:v", "high"},
        {"-crf", "18"},
        {"-maxrate", limit.rate},
        {"-bufsize", limit.buffer},
        {"-g", std::to_string(videoFrameRate / 2)},
        {"-bf", "2"},
        // x264 by itself runs one and a half threads a core, which at 3x ran a third slower
        // here than one a core.
        {"-threads", std::to_string(std::max(1u, std::thread::hardware_concurrency()))},
        {"-flags", "+cgop"},
        {"-colorspace", "bt709"},
        {"-color_primaries", "bt709"},
        {"-color_trc", "bt709"},
        {"-color_range", "tv"}};
    for (const auto& [name, value] : settings) {
        arguments.insert(arguments.end(), {name, value});
    }
    return arguments;
}

std::vector<std::string> losslessVideoPreset(int scale) {
    std::vector<std::string> arguments;
    if (scale > 1) {
        arguments = {"-vf", "scale=iw*" + std::to_string(scale) + ":ih*" + std::to_string(scale) +
                                ":flags=neighbor"};
    }
    // The RGB flavour of H.264 at quantiser 0 gives back every frame bit for bit.
    arguments.insert(arguments.end(),
                     {"-c:v", "libx264rgb", "-qp", "0", "-preset", "medium", "-pix_fmt", "bgr0"});
    return arguments;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        std::string directory(rest.substr(0, colon));
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

VideoRecorder::VideoRecorder(VideoSettings settings) : settings_(std::move(settings)) {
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

    // The work files sit beside the output, where there is room for a whole video.
    std::filesystem::path parent = settings_.output.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    std::string pattern = (parent / ".invitation-capture-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw CaptureError(systemError("cannot make a work folder in " + parent.string()));
    }
    workDirectory_ = pattern;

    std::vector<std::string> arguments = {
        "-hide_banner", "-loglevel",
        "error",        "-nostats",
        "-f",           "rawvideo",
        "-pix_fmt",     "bgr0",
        "-video_size",  std::to_string(frameWidth) + "x" + std::to_string(frameHeight),
        "-framerate",   std::to_string(videoFrameRate),
        "-i",           "pipe:0"};
    const std::vector<std::string> preset = settings_.lossless
                                                ? losslessVideoPreset(settings_.scale)
                                                : uploadVideoPreset(settings_.scale);
    arguments.insert(arguments.end(), preset.begin(), preset.end());
    arguments.insert(arguments.end(), {"-f", "nut", "-y", (workDirectory_ / "video.nut").string()});
    encoder_ = spawnFfmpeg(arguments, &pipe_);
}

VideoRecorder::~VideoRecorder() {
    if (encoder_ > 0) {
        close(pipe_);
        int status = 0;
        waitpid(encoder_, &status, 0);
    }
    if (!workDirectory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(workDirectory_, ignored);
    }
}

void VideoRecorder::writeFrame(const Pixel* frame) {
    const auto* bytes = reinterpret_cast<const char*>(frame);
    int written = 0;
    while (written < frameBytes) {
        const ssize_t n = write(pipe_, bytes + written, frameBytes - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EPIPE) {
                // ffmpeg has gone; its status says more than the broken pipe.
                stopEncoder();
            }
            throw CaptureError(systemError("cannot hand a frame to ffmpeg"));
        }
        written += static_cast<int>(n);
    }
}

void VideoRecorder::stopEncoder() {
    close(pipe_);
    pipe_ = -1;
    const pid_t encoder = encoder_;
    encoder_ = -1;
    awaitFfmpeg(encoder, "encoding the frames");
}

void VideoRecorder::writeMusic(const std::filesystem::path& wavPath, long frameCount) {
    const long wanted = frameCount * samplesPerFrame;
    std::ofstream out(wavPath, std::ios::binary);
    writeWavHeader(out, static_cast<std::uint32_t>(wanted * 4));
    long done = 0;
    // A little more than needed is asked for, so rounding in the renderer never leaves a gap.
    const double seconds = static_cast<double>(frameCount) / videoFrameRate + 0.1;
    const bool rendered =
        renderModule(settings_.modulePath.c_str(), audioSampleRate, seconds,
                     [&](const std::int16_t* samples, int frames) {
                         const long take = std::min<long>(frames, wanted - done);
                         if (take > 0) {
                             out.write(reinterpret_cast<const char*>(samples), take * 4);
                             done += take;
                         }
                     });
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
        throw CaptureError("cannot write " + wavPath.string());
    }
}

void VideoRecorder::finish(long frameCount) {
    stopEncoder();
    const std::filesystem::path wavPath = workDirectory_ / "music.wav";
    writeMusic(wavPath, frameCount);

    const std::string output = settings_.output.string();
    std::vector<std::string> arguments = {"-hide_banner",
                                          "-loglevel",
                                          "error",
                                          "-nostats",
                                          "-i",
                                          (workDirectory_ / "video.nut").string(),
                                          "-i",
                                          wavPath.string(),
                                          "-map",
                                          "0:v:0",
                                          "-map",
                                          "1:a:0",
                                          "-map_metadata",
                                          "-1",
                                          "-c:v",
                                          "copy"};
    if (settings_.audio == AudioCodec::flac) {
        arguments.insert(arguments.end(), {"-c:a", "flac", "-strict", "experimental"});
    } else {
        // The sites' recommendation for stereo.
        arguments.insert(arguments.end(), {"-c:a", "aac", "-b:a", "384k"});
    }
    if (endsWith(output, ".mp4") || endsWith(output, ".mov") || endsWith(output, ".m4v")) {
        // The index goes first, so players can start before the whole file is read.
        arguments.insert(arguments.end(), {"-movflags", "+faststart"});
    }
    arguments.insert(arguments.end(), {"-y", output});
    awaitFfmpeg(spawnFfmpeg(arguments, nullptr), "adding the music");
}

Progress::Progress(long plannedFrames)
    : planned_(std::max(plannedFrames, 1L)),
      shown_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_) {}

void Progress::update(long framesDone) {
    if (!shown_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDrawn_ >= std::chrono::milliseconds(100)) {
        lastDrawn_ = now;
        draw(framesDone);
    }
}

void Progress::finish(long framesDone) {
    if (shown_) {
        planned_ = framesDone;
        draw(framesDone);
        std::fputc('\n', stderr);
    }
}

void Progress::draw(long framesDone) {
    constexpr int barWidth = 30;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? framesDone / seconds : 0;
    const long done = std::min(framesDone, planned_);
    const int filled = static_cast<int>(barWidth * done / planned_);
    char bar[barWidth + 1];
    std::fill(bar, bar + barWidth, '.');
    std::fill(bar, bar + filled, '#');
    bar[barWidth] = '\0';
    const long left = rate > 0 ? static_cast<long>((planned_ - done) / rate + 0.5) : 0;
    std::fprintf(stderr, "\r[%s] %ld/%ld frames  %.0f fps  %ld:%02ld left ", bar, framesDone,
                 planned_, rate, left / 60, left % 60);
    std::fflush(stderr);
}
