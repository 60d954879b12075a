// How the capture asks ffmpeg to encode: the upload preset, made for what the video sites ask
// of an upload, and the lossless one, each for a scale; and the music's codec.
#pragma once

#include <string>
#include <vector>

#include "assets/assets.h"
#include "display/presentation.h"

enum class AudioCodec { aac, flac };

// Frame n of a video starts at n / framesPerSecond s, as it does in the window; its music is
// at the sites' own rate.
inline constexpr int audioSampleRate = 48000;
inline constexpr int samplesPerFrame = audioSampleRate / framesPerSecond;

// The tallest picture of the sites' tallest tier, 2160p: the video of the largest scale fits
// in it whole.
inline constexpr int tallestUploadHeight = 2160;

// ffmpeg's options for the video stream, each pixel made a square of scale x scale.
std::vector<std::string> uploadVideoPreset(int scale);
std::vector<std::string> losslessVideoPreset(int scale);

// ffmpeg's options for the music's stream.
std::vector<std::string> audioCodecArguments(AudioCodec codec);
