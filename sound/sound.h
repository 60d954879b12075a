// Sound kit: plays a music module in the background from a player thread of its own, mixing in
// software to the default ALSA device (or to a silent output when none can be opened).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct SoundModule;
using ModuleHandle = SoundModule*;
struct SoundPlayback;
using PlaybackHandle = SoundPlayback*;

// Puts the kit's configuration to its defaults.
void soundStartup();
// Opens the default output, or the silent one when no device can be opened.
void soundInit();
// Starts the player thread; a rate of 0 polls every 20 ms. Runs for the life of the process.
void soundStartBackgroundPlay(int rate);
// nullptr when the file is missing or not a module.
ModuleHandle soundLoadModule(const char* fileName);
// A null module plays nothing and harms nothing.
PlaybackHandle soundPlayModule(ModuleHandle module, int loop);

// Renders a module offline, with no device and no thread: interleaved 16-bit stereo, handed
// to sink in blocks. Returns false when the file is not a module.
bool renderModule(const char* fileName, int sampleRate, double seconds,
                  const std::function<void(const std::int16_t* samples, int frames)>& sink);
// The same for a module held in memory, read by the same loader.
bool renderModuleFromMemory(
    const void* bytes, std::size_t size, int sampleRate, double seconds,
    const std::function<void(const std::int16_t* samples, int frames)>& sink);
