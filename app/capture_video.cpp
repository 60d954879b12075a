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
// stored there. Its messages go to log, so that a failure is told in one line. Returns the
// child's pid.
pid_t spawnFfmpeg(const std::vector<std::string>& arguments, int* input,
                  const std::filesystem::path& log) {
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
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Its stdout would mix with the printed index.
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

// Waits for ffmpeg; throws, with the first line of its log, unless it ended well. A stop
// signal ends ffmpeg too: a signal sent to the capture alone would otherwise leave it
// writing on.
void awaitFfmpeg(pid_t pid, const char* stage, const std::filesystem::path& log) {
    int status = 0;
    bool stopping = false;
    for (;;) {
        const pid_t ended = waitpid(pid, &status, stopping ? 0 : WNOHANG);
        if (ended == pid) {
            break;
        }
        if (ended < 0 && errno != EINTR) {
            throw CaptureError(systemError("cannot wait for ffmpeg"));
        }
        if (stopSignal != 0 && !stopping) {
            kill(pid, SIGTERM);
            stopping = true;
        } else if (!stopping) {
            // Polled rather than blocked on, so that a stop signal is never missed between a
            // test and the wait.
            const timespec pause = {0, 5'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    if (stopping) {
        throw CaptureError("interrupted");
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::string why = firstLine(log);
    throw CaptureError(std::string("ffmpeg failed while ") + stage + " (status " +
                       std::to_string(code) + ")" + (why.empty() ? "" : ": " + why));
}

// How ffmpeg is given a file: by its absolute name through the file protocol, so no name is
// read as an option, a protocol or a pattern.
std::string plainFile(const std::filesystem::path& path) {
    return "file:" + std::filesystem::absolute(path).string();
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

void stopOn(int signal) {
    stopSignal = signal;
}

}  // namespace

volatile std::sig_atomic_t stopSignal = 0;

void catchStopSignals() {
    struct sigaction action = {};
    action.sa_handler = stopOn;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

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

namespace {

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
    checkOutputName(settings_.output);

    // The work files sit beside the output, where there is room for a whole video and from
    // where it is renamed into place on the same file system.
    std::filesystem::path parent = settings_.output.parent_path();
    if (parent.empty()) {
        parent = ".";
    }
    std::string pattern = (parent / ".invitation-capture-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw CaptureError(systemError("cannot make a work folder in " + parent.string()));
    }
    workDirectory_.path = std::filesystem::absolute(pattern);
    tryContainer();

    std::vector<std::string> arguments = {
        "-hide_banner", "-loglevel",
        "error",        "-nostats",
        "-f",           "rawvideo",
        "-pix_fmt",     "bgr0",
        "-video_size",  std::to_string(frameWidth) + "x" + std::to_string(frameHeight),
        "-framerate",   std::to_string(videoFrameRate),
        "-i",           "pipe:0"};
    const std::vector<std::string> codec = videoCodecArguments();
    arguments.insert(arguments.end(), codec.begin(), codec.end());
    arguments.insert(arguments.end(),
                     {"-f", "nut", "-y", plainFile(workDirectory_.path / "frames.nut")});
    encoder_ = spawnFfmpeg(arguments, &pipe_, encoderLog());
}

VideoRecorder::~VideoRecorder() {
    if (encoder_ > 0) {
        // Failing or stopped: what it has encoded is thrown away.
        close(pipe_);
        kill(encoder_, SIGTERM);
        int status = 0;
        while (waitpid(encoder_, &status, 0) < 0 && errno == EINTR) {
        }
    }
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
    std::vector<std::string> arguments;
    if (settings_.audio == AudioCodec::flac) {
        arguments = {"-c:a", "flac", "-strict", "experimental"};
    } else {
        // The sites' recommendation for stereo.
        arguments = {"-c:a", "aac", "-b:a", "384k"};
    }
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
    awaitFfmpeg(spawnFfmpeg(arguments, nullptr, log), stage, log);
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
            ":r=" + std::to_string(videoFrameRate),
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
        if (stopSignal != 0) {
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
    awaitFfmpeg(encoder, "encoding the frames", encoderLog());
}

// The music as raw 16-bit stereo, which has no size field to outgrow.
void VideoRecorder::writeMusic(const std::filesystem::path& rawPath, long frameCount) {
    const long wanted = frameCount * samplesPerFrame;
    std::ofstream out(rawPath, std::ios::binary);
    long done = 0;
    // A little more than needed is asked for, so rounding in the renderer never leaves a gap.
    const double seconds = static_cast<double>(frameCount) / videoFrameRate + 0.1;
    const bool rendered = renderModule(
        settings_.modulePath.c_str(), audioSampleRate, seconds,
        [&](const std::int16_t* samples, int frames) {
            // After a stop signal the rest is mixed but not written.
            const long take = stopSignal != 0 ? 0 : std::min<long>(frames, wanted - done);
            if (take > 0) {
                out.write(reinterpret_cast<const char*>(samples), take * 4);
                done += take;
            }
        });
    if (stopSignal != 0) {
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
    if (stopSignal != 0) {
        throw CaptureError("interrupted");
    }
    if (std::rename(workOutput().c_str(), settings_.output.c_str()) != 0) {
        throw CaptureError(
            systemError("cannot put the video in place as " + settings_.output.string()));
    }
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
