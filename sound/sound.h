// Sound kit: plays a music module in the background from a player thread of its own, mixing in
// software to the system's default output (sound/output.h: ALSA on Linux, WinMM on Windows), or
// to a silent output when none can be opened. In the browser the same calls hand the module to
// the page's audio worklet, which mixes it (web_sound.cpp).
//
// A module is read only from a regular file of at most soundModuleByteLimit bytes, whole into
// memory, and loaded from there; packed modules are refused, and nothing is written to disk.
// When a module cannot be loaded, or it loads and no device opens, the player thread says so
// in one line on standard error; the music is then silent and nothing else changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct SoundModule;
using ModuleHandle = SoundModule*;
struct SoundPlayback;
using PlaybackHandle = SoundPlayback*;

// Far above any real module (the largest are a few megabytes).
constexpr std::size_t soundModuleByteLimit = std::size_t{64} << 20;

// Puts the kit's configuration to its defaults.
void soundStartup();
// Asks for the default output. The player thread opens it, so no caller waits for a device,
// and falls back to the silent output when it cannot be opened.
void soundInit();
// Starts the player thread; a rate of 0 polls every 40 ms. Runs for the life of the process.
void soundStartBackgroundPlay(int rate);
// The file is read and loaded later by the player thread, so a slow or hostile file holds up
// nothing else; nullptr only for a null name.
ModuleHandle soundLoadModule(const char* fileName);
// Plays the module as soon as it has loaded. A null or refused module plays nothing and harms
// nothing.
PlaybackHandle soundPlayModule(ModuleHandle module, int loop);

// Renders a module offline, with no device and no thread: interleaved 16-bit stereo, handed
// to sink in blocks, the file read as above. Returns false when it is not a module.
bool renderModule(const char* fileName, int sampleRate, double seconds,
                  const std::function<void(const std::int16_t* samples, int frames)>& sink);
// The same for a module held in memory, read by the same loader.
bool renderModuleFromMemory(
    const void* bytes, std::size_t size, int sampleRate, double seconds,
    const std::function<void(const std::int16_t* samples, int frames)>& sink);
