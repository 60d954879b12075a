// invitation-capture's videos, read back with ffprobe and ffmpeg: every frame in its place at
// sixty a second with the music in step; and runs that abuse them (names, full disks, stop
// signals, an encoder that takes nothing), each leaving whole files or the earlier ones.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "sound/sound.h"
#include "tests/app/capture_support.h"
#include "tests/support/file_events.h"
#include "tests/support/missing_tool.h"

namespace {

namespace fs = std::filesystem;

TEST_F(CaptureTest, BadModuleStopsAVideoBeforeItStarts) {
    if (std::system("command -v ffmpeg >/dev/null") != 0) {
        SKIP_FOR_MISSING("ffmpeg is not installed");
    }
    const fs::path video = folder() / "x.mp4";
    const Result result = run({CAPTURE_PROGRAM, "--data", INTRO_DIR "/data.kvz", "--module",
                               INTRO_DIR "/data.kvz", "--until", "9", "--video", video.string()},
                              folder());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("not a playable XM module"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(video));
}

// key=value lines of ffprobe for one stream.
std::map<std::string, std::string> probe(const fs::path& video, const char* stream,
                                         const fs::path& folder) {
    const Result result =
        run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
             "stream=codec_name,profile,pix_fmt,width,height,r_frame_rate,nb_read_frames,"
             "sample_rate,channels,bit_rate",
             "-of", "default=noprint_wrappers=1", video.string()},
            folder);
    std::map<std::string, std::string> fields;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            fields[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return fields;
}

// Mean squared error over the colour bytes of two frames.
double meanSquaredError(const Frame& a, const Frame& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d =
                static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF);
            sum += d * d;
        }
    }
    return sum / (a.size() * 3.0);
}

// The distances between key frames, in frames, from the first frame on.
std::vector<int> keyFrameGaps(const fs::path& video, const fs::path& folder) {
    const Result result = run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=flags", "-of", "csv=p=0", video.string()},
                              folder);
    std::vector<int> gaps;
    int sinceKey = 0;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find('K') != std::string::npos) {
            gaps.push_back(sinceKey);
            sinceKey = 0;
        }
        ++sinceKey;
    }
    gaps.push_back(sinceKey);
    return gaps;
}

// The file's top-level boxes in order, as an MP4 holds them.
std::vector<std::string> topLevelBoxes(const fs::path& video) {
    const std::string bytes = readText(video);
    std::vector<std::string> boxes;
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i) {
            size = size << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        }
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i) {
                size = size << 8 | static_cast<std::uint8_t>(bytes[at + i]);
            }
        }
        boxes.push_back(bytes.substr(at + 4, 4));
        if (size < 8) {
            break;
        }
        at += size;
    }
    return boxes;
}

struct VideoCase {
    const char* name;
    std::vector<std::string> args;
    long lastIndex;
    // Frames compared after decoding, with their neighbours. At 3x the error of 4:2:0 colour
    // is larger than the two steps of brightness between reveal frames, so that case compares
    // scene frames only.
    std::vector<long> checked;
    int scale;
    const char* pixelFormat;
    const char* audioCodec;
    bool lossless;
};

void PrintTo(const VideoCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureVideoTest : public CaptureTest, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(CaptureVideoTest, HoldsEveryFrameAtSixtyWithTheMusicInStep) {
    if (std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") != 0) {
        SKIP_FOR_MISSING("ffmpeg is not installed");
    }
    const VideoCase& c = GetParam();
    const fs::path video = folder() / c.name;
    std::string list;
    for (long index : c.checked) {
        list +=
            (list.empty() ? "" : ",") + std::to_string(index - 1) + "-" + std::to_string(index + 1);
    }
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--video", video.string(), "--frames", list, "--format", "bgrx",
                             "--out", folder().string()});
    const Result result = capture(args, folder());
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_EQ(printedIndex(result), c.lastIndex);
    EXPECT_EQ(result.err, "") << "quiet when stderr is no terminal";
    for (const auto& entry : fs::directory_iterator(folder())) {
        EXPECT_EQ(entry.path().filename().string().find(".invitation-capture"), std::string::npos)
            << "work files left behind: " << entry.path();
    }

    const long frames = c.lastIndex + 1;
    auto picture = probe(video, "v:0", folder());
    EXPECT_EQ(picture["codec_name"], "h264");
    EXPECT_EQ(picture["pix_fmt"], c.pixelFormat);
    EXPECT_EQ(picture["width"], std::to_string(frameWidth * c.scale));
    EXPECT_EQ(picture["height"], std::to_string(frameHeight * c.scale));
    EXPECT_EQ(picture["r_frame_rate"], "60/1");
    EXPECT_EQ(picture["nb_read_frames"], std::to_string(frames));
    auto sound = probe(video, "a:0", folder());
    EXPECT_EQ(sound["codec_name"], c.audioCodec);
    EXPECT_EQ(sound["sample_rate"], "48000");
    EXPECT_EQ(sound["channels"], "2");
    if (!c.lossless) {
        // The upload preset: High profile, key frames at least every half second, the index
        // before the media, and the music at the sites' bit rate or near it.
        EXPECT_EQ(picture["profile"], "High");
        const std::vector<int> gaps = keyFrameGaps(video, folder());
        ASSERT_GE(gaps.size(), 2u);
        EXPECT_EQ(gaps.front(), 0) << "the first frame is a key frame";
        EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()), 30);
        const std::vector<std::string> boxes = topLevelBoxes(video);
        const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
        EXPECT_LT(moov, std::find(boxes.begin(), boxes.end(), "mdat")) << "+faststart";
        EXPECT_GE(std::stol("0" + sound["bit_rate"]), 192000);
    }

    // Decoded frames against the captured pictures: exact when lossless, close otherwise, and
    // in their place either way.
    for (long index : c.checked) {
        const fs::path decoded = folder() / ("decoded-" + std::to_string(index));
        const Result decode =
            run({"ffmpeg", "-v", "error", "-i", video.string(), "-vf",
                 "select=eq(n\\," + std::to_string(index) + ")", "-fps_mode", "passthrough",
                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgr0", decoded.string()},
                folder());
        ASSERT_EQ(decode.status, 0) << decode.err;
        const Frame got = readBgrx(decoded, c.scale);
        // The captured frames are scaled as the video is.
        const Frame want = readBgrx(frameFile(folder(), index), c.scale);
        ASSERT_EQ(got.size(), want.size());
        const double error = meanSquaredError(got, want);
        if (c.lossless) {
            EXPECT_EQ(error, 0) << "frame " << index;
            continue;
        }
        EXPECT_LT(error, 60) << "frame " << index;  // about 30 dB or better
        // A frame out of place would be as close to its neighbour as to itself.
        for (long neighbour : {index - 1, index + 1}) {
            const Frame other = readBgrx(frameFile(folder(), neighbour), c.scale);
            if (other != want) {
                EXPECT_LT(error * 4, meanSquaredError(got, other))
                    << "frame " << index << " against " << neighbour;
            }
        }
    }

    // The music starts with frame 0 and lasts as long as the frames: exactly in FLAC; AAC
    // rounds up to whole blocks of 1024 samples.
    const fs::path decoded = folder() / "music.raw";
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-i", video.string(), "-map", "0:a:0", "-f", "s16le",
                   "-ac", "2", "-ar", "48000", decoded.string()},
                  folder())
                  .status,
              0);
    const std::string got = readText(decoded);
    const long samples = static_cast<long>(got.size() / 4);
    EXPECT_NEAR(samples, frames * 800, c.lossless ? 0 : 1024);
    if (c.lossless) {
        std::string want;
        ASSERT_TRUE(renderModule(INTRO_DIR "/module.xm", 48000, frames / 60.0 + 0.5,
                                 [&](const std::int16_t* block, int count) {
                                     want.append(reinterpret_cast<const char*>(block), count * 4);
                                 }));
        want.resize(got.size());
        EXPECT_TRUE(got == want) << "the module, rendered from its start";
        EXPECT_NE(want.find_first_not_of('\0'), std::string::npos) << "the music is heard";

        // The same options give the same bytes, whatever the container would stamp into it.
        const fs::path again = folder() / ("again-" + std::string(c.name));
        std::vector<std::string> repeat = c.args;
        repeat.insert(repeat.end(), {"--video", again.string()});
        ASSERT_EQ(capture(repeat, folder()).status, 0);
        EXPECT_TRUE(readText(again) == readText(video)) << "a second run gave other bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Videos, CaptureVideoTest,
    ::testing::Values(
        VideoCase{"escape.mp4", {"--escape-at", "30"}, 330, {100, 320}, 1, "yuv420p", "aac", false},
        VideoCase{"upload.mp4",
                  {"--until", "340", "--scale", "3"},
                  340,
                  {320, 335},
                  3,
                  "yuv420p",
                  "aac",
                  false},
        VideoCase{"lossless.mkv",
                  {"--until", "321", "--lossless", "--audio", "flac", "--scale", "2"},
                  321,
                  {100, 320},
                  2,
                  "gbrp",
                  "flac",
                  true}),
    [](const auto& test) {
        const std::string name = test.param.name;
        return name.substr(0, name.find('.'));
    });

bool haveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null") == 0;
}

constexpr const char* earlierVideo = "an earlier video";

// Whatever a run did, no half-written file has a final name, and no work file is left: the
// video, if one is named, is the earlier one or a whole one of printedFrames frames, and each
// frame is whole.
void expectWholeOrAbsent(const fs::path& folder, const fs::path& video, long printedFrames) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("out-") || name.starts_with("err-")) {
            continue;  // the runs' own stdout and stderr
        }
        EXPECT_EQ(name.find(".invitation-capture"), std::string::npos) << "work folder left";
        EXPECT_EQ(name.find(".part"), std::string::npos) << "part file left: " << name;
        if (name.ends_with(".bgrx")) {
            EXPECT_EQ(fs::file_size(entry.path()), framePixels * sizeof(Pixel)) << name;
        }
        if (name.ends_with(".png")) {
            const std::string bytes = readText(entry.path());
            EXPECT_TRUE(bytes.ends_with(std::string("IEND\xAE\x42\x60\x82", 8))) << name;
        }
    }
    if (video.empty()) {
        return;
    }
    if (printedFrames < 0) {
        EXPECT_TRUE(readText(video) == earlierVideo) << "the earlier video was replaced";
    } else {
        EXPECT_EQ(probe(video, "v:0", folder)["nb_read_frames"], std::to_string(printedFrames));
    }
}

struct AbuseCase {
    const char* name;
    // The video's name, relative to the run's working folder, which holds an earlier file of
    // that name unless the name is made a folder first.
    std::string video;
    std::vector<std::string> args;
    Launch launch;
    int status;
    std::string message;
    bool videoIsAFolder = false;
};

void PrintTo(const AbuseCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureAbuseTest : public CaptureTest, public ::testing::WithParamInterface<AbuseCase> {};

// Each run ends with its status; a failed one leaves the earlier video as it was, and none
// leaves a half file under a final name.
TEST_P(CaptureAbuseTest, LeavesWholeFilesOrTheEarlierOnes) {
    if (!haveFfmpeg()) {
        SKIP_FOR_MISSING("ffmpeg is not installed");
    }
    const AbuseCase& c = GetParam();
    const fs::path video = c.video.empty() ? fs::path() : folder() / c.video;
    std::vector<std::string> args = c.args;
    if (c.videoIsAFolder) {
        fs::create_directory(video);
    } else if (!c.video.empty()) {
        std::ofstream(video) << earlierVideo;
    }
    if (!c.video.empty()) {
        args.insert(args.end(), {"--video", c.video});
    }
    Launch launch = c.launch;
    launch.workingFolder = folder();
    const Result result = capture(args, folder(), launch);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_LE(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    if (c.videoIsAFolder) {
        EXPECT_TRUE(fs::is_directory(video));
        return;
    }
    expectWholeOrAbsent(folder(), video, c.status == 0 ? printedIndex(result) + 1 : -1);
}

std::string everyOtherFrame(long first, int count) {
    std::string list;
    for (int i = 0; i < count; ++i) {
        list += (i == 0 ? "" : ",") + std::to_string(first + 2L * i);
    }
    return list;
}

INSTANTIATE_TEST_SUITE_P(
    Abuse, CaptureAbuseTest,
    ::testing::Values(
        AbuseCase{"UnknownContainer", "out.foo", {"--until", "9"}, {}, 1, "suitable output format"},
        AbuseCase{"ContainerWithoutTheCodecs",
                  "out.webm",
                  {"--until", "9"},
                  {},
                  1,
                  "cannot write out.webm"},
        AbuseCase{"NoExtension", "out", {"--until", "9"}, {}, 1, "needs the container's"},
        AbuseCase{"FolderNamedLikeAVideo", "dir.mp4", {"--until", "9"}, {}, 1, "is a folder", true},
        AbuseCase{"NameLikeAnOption", "-y.mp4", {"--until", "9"}, {}, 0, ""},
        AbuseCase{"NameLikeAProtocol", "pipe:1.mp4", {"--until", "9"}, {}, 0, ""},
        // 300 KB fills before the frames do; frames of 1.2 MB never fit.
        AbuseCase{"FullDisk",
                  "out.mp4",
                  {"--until", "200", "--frames", "0-5", "--format", "bgrx"},
                  filesUpTo(300'000),
                  1,
                  "cannot write"},
        // No video: compressed frames of the title picture, 175 KB each, never fit.
        AbuseCase{"FullDiskPngFrames",
                  "",
                  {"--until", "130", "--frames", "127-130"},
                  filesUpTo(100'000),
                  1,
                  "cannot write"},
        AbuseCase{"FullDiskWhileEncoding",
                  "out.mkv",
                  {"--until", "300", "--lossless"},
                  filesUpTo(300'000),
                  1,
                  "ffmpeg failed"},
        AbuseCase{"IndexUnwritable",
                  "out.mp4",
                  {"--until", "9"},
                  standardOutputTo("/dev/full"),
                  1,
                  "cannot write the last frame's index"},
        AbuseCase{"ThreeLongEscapeLists",
                  "out.mp4",
                  {"--until", "20", "--escape-at", everyOtherFrame(10'000, 20'000), "--escape-at",
                   everyOtherFrame(10'001, 20'000), "--escape-at", everyOtherFrame(50'000, 20'000)},
                  {},
                  0,
                  ""}),
    [](const auto& test) { return std::string(test.param.name); });

struct StopCase {
    const char* name;
    int signal;
    // While the frames are drawn, or once the music is being added.
    bool duringMusic;
    // To the capture's process group, as a terminal sends Ctrl-C, or to the capture alone.
    bool toGroup;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureStopTest : public CaptureTest, public ::testing::WithParamInterface<StopCase> {};

// Waits until a file matching what appears in folder; false when the program has ended
// first.
bool waitFor(pid_t pid, const fs::path& folder, const std::function<bool(const fs::path&)>& what) {
    return waitOnFiles({folder.string()}, pid, [&] {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (what(entry.path())) {
                return true;
            }
        }
        return false;
    });
}

TEST_P(CaptureStopTest, EndsWithTheSignalAndLeavesTheEarlierVideo) {
    if (!haveFfmpeg()) {
        SKIP_FOR_MISSING("ffmpeg is not installed");
    }
    const StopCase& c = GetParam();
    const fs::path video = folder() / "out.mp4";
    std::ofstream(video) << earlierVideo;
    // Left alone, the frames run would take minutes; the music run ends within a second.
    const Running running = start(
        captureCommand({"--until", c.duringMusic ? "300" : "100000", "--frames", "0", "--format",
                        "bgrx", "--out", folder().string(), "--video", video.string()}),
        folder());
    ASSERT_GT(running.pid, 0);
    ASSERT_TRUE(waitFor(running.pid, folder(),
                        [&](const fs::path& path) {
                            return path.filename() ==
                                   (c.duringMusic ? "music.raw" : "frame-000000.bgrx");
                        }))
        << "the capture ended before the step: " << finish(running).err;
    // Held still while the signal is sent, so it cannot miss the step.
    kill(running.pid, SIGSTOP);
    kill(c.toGroup ? -running.pid : running.pid, c.signal);
    kill(running.pid, SIGCONT);
    const Result result = finish(running);
    EXPECT_EQ(result.status, 128 + c.signal) << result.err;
    EXPECT_NE(result.err.find("stopped by signal " + std::to_string(c.signal)), std::string::npos)
        << result.err;
    expectWholeOrAbsent(folder(), video, -1);
}

INSTANTIATE_TEST_SUITE_P(Stops, CaptureStopTest,
                         ::testing::Values(StopCase{"CtrlCWhileDrawing", SIGINT, false, true},
                                           StopCase{"TermWhileDrawing", SIGTERM, false, false},
                                           StopCase{"HangUpWhileDrawing", SIGHUP, false, false},
                                           StopCase{"CtrlCWhileAddingMusic", SIGINT, true, true},
                                           StopCase{"TermWhileAddingMusic", SIGTERM, true, false},
                                           StopCase{"HangUpWhileAddingMusic", SIGHUP, true, false}),
                         [](const auto& test) { return std::string(test.param.name); });

struct StallCase {
    const char* name;
    // INVITATION_FFMPEG_PATIENCE, or nullptr to leave it unset.
    const char* patience;
    bool encoderStarted;
    std::string message;
};

void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

class CaptureStallTest : public CaptureTest, public ::testing::WithParamInterface<StallCase> {};

// An ffmpeg that never reads its input: it passes the trial of the container, then holds its
// pipe unread and would sleep for days. The capture gives up on it after the patience asked
// for, in one line, leaves the earlier video and no work files, and leaves no ffmpeg behind; a
// patience that is no number of seconds is refused before ffmpeg is started.
TEST_P(CaptureStallTest, GivesUpOnAnEncoderThatTakesNothing) {
    const StallCase& c = GetParam();
    const fs::path pidFile = folder() / "encoder.pid";
    const fs::path fake = folder() / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "for argument; do\n"
                           "    if [ \"$argument\" = pipe:0 ]; then\n"
                           "        echo $$ >'"
                        << pidFile.string()
                        << "'\n"
                           "        exec /bin/sleep 1000000\n"
                           "    fi\n"
                           "done\n";
    fs::permissions(fake, fs::perms::owner_all);
    const fs::path video = folder() / "out.mp4";
    std::ofstream(video) << earlierVideo;
    Launch launch;
    launch.environment["PATH"] = folder().string();
    if (c.patience != nullptr) {
        launch.environment["INVITATION_FFMPEG_PATIENCE"] = c.patience;
    }
    const Result result = capture({"--until", "100", "--video", video.string()}, folder(), launch);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
    expectWholeOrAbsent(folder(), video, -1);
    const std::string encoder = readText(pidFile);
    EXPECT_EQ(!encoder.empty(), c.encoderStarted) << encoder;
    if (!encoder.empty()) {
        EXPECT_NE(kill(std::stoi(encoder), 0), 0) << "the stalled encoder is still running";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stalls, CaptureStallTest,
    ::testing::Values(
        StallCase{"GivesUpAfterTheSecondAsked", "1", true,
                  "invitation-capture: ffmpeg took nothing of a frame for 1 s; gave up on it"},
        StallCase{"PatienceNotANumber", "soon", false,
                  "INVITATION_FFMPEG_PATIENCE is a whole number of seconds from 1 to 86400, not "
                  "\"soon\""},
        StallCase{"PatienceZero", "0", false, "not \"0\""},
        StallCase{"PatiencePastADay", "86401", false, "not \"86401\""}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
