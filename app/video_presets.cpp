#include "app/video_presets.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace {

// The upload preset's ceiling, from the video sites' recommendations for 60 frames a second,
// by the height of the picture: 640 x 480 is their 480p, 1280 x 960 falls in 1080p,
// 1920 x 1440 is 1440p and 2560 x 1920 falls in 2160p.
struct UploadRate {
    int height;
    const char* rate;
    const char* buffer;
};
constexpr UploadRate uploadRates[] = {{480, "4M", "8M"},
                                      {720, "7500k", "15M"},
                                      {1080, "12M", "24M"},
                                      {1440, "24M", "48M"},
                                      {tallestUploadHeight, "53M", "106M"}};

}  // namespace

// The upload preset: H.264 High profile in 4:2:0 with colours in BT.709 and marked so,
// closed groups of pictures of half a second with two B-frames between references, quality
// 18 but never above the sites' bit rate for the size. The sites encode again from this, so
// it should keep every edge of the pixels; from scale 2 on each pixel holds at least one
// whole 4:2:0 colour sample of its own.
std::vector<std::string> uploadVideoPreset(int scale) {
    const int height = frameHeight * scale;
    UploadRate limit = uploadRates[std::size(uploadRates) - 1];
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
        {"-g", std::to_string(framesPerSecond / 2)},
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

std::vector<std::string> audioCodecArguments(AudioCodec codec) {
    if (codec == AudioCodec::flac) {
        return {"-c:a", "flac", "-strict", "experimental"};
    }
    // The sites' recommendation for stereo.
    return {"-c:a", "aac", "-b:a", "384k"};
}
