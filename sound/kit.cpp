// The sound kit: libxmp mixes the module, the player thread hands the mix to the system's
// default output (sound/output.h), or to a silent output that swallows it at the real rate when
// no device opens. Everything here is the same on every system.
#include <xmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "sound/module_file.h"
#include "sound/output.h"
#include "sound/sound.h"

struct SoundModule {
    std::string fileName;
    enum class State { waiting, loaded, refused } state = State::waiting;
    xmp_context context = nullptr;
};

struct SoundPlayback {
    SoundModule* module;
    bool started = false;
};

namespace {

constexpr int channelCount = 2;
constexpr int bytesPerFrame = channelCount * 2;
constexpr int mixFrames = 512;
constexpr int defaultSampleRate = 48000;
// Three polls deep: a wake-up late by 80 ms still finds sound queued. Each wake-up costs the
// process as much CPU as a sixth of the mixing, so the thread wakes 25 times a second, not 50.
constexpr unsigned defaultLatencyMicroseconds = 120000;
constexpr auto defaultPollPeriod = std::chrono::milliseconds(40);
// The silent output catches up on at most this much after a long stall, then drops the rest.
constexpr int maxSilentCatchUpFrames = defaultSampleRate;

struct KitConfig {
    int sampleRate = defaultSampleRate;
    unsigned latencyMicroseconds = defaultLatencyMicroseconds;
    std::chrono::milliseconds pollPeriod = defaultPollPeriod;
};

struct Kit {
    std::mutex lock;
    KitConfig config;
    bool initialised = false;
    bool threadStarted = false;
    bool deviceWanted = false;
    // Set once the output has opened; until then, and for good when it does not, the silent
    // output plays.
    bool deviceOpen = false;
    // Every handle given out, for the life of the process like what it stands for.
    std::deque<SoundModule> modules;
    std::deque<SoundPlayback> playbacks;
    // Modules asked for and not yet read: the player thread loads them, so that no file
    // holds up the caller.
    std::deque<SoundModule*> toLoad;
    // The current module, or null when nothing plays.
    SoundPlayback* playback = nullptr;
    bool loop = true;
    // A mixed block part of which the device has not taken yet.
    std::array<std::int16_t, mixFrames * channelCount> mix{};
    int pendingFrames = 0;
    int pendingOffset = 0;
    // Silent output: frames consumed since silentStart.
    std::chrono::steady_clock::time_point silentStart;
    long long silentFrames = 0;
    bool silentRunning = false;
};

// Created on first use and never destroyed: the player thread still runs while static
// destructors run at exit, so nothing it touches may go away.
Kit& kit() {
    static Kit* instance = new Kit;
    return *instance;
}

void warn(const std::string& what) {
    warnLine(what + "; the intro plays on silently.");
}

// The packings the module library would unpack into temporary files when loading from a
// path; from memory it refuses them, and this names them for the warning.
const char* packingOf(const std::vector<unsigned char>& bytes) {
    static const struct {
        const char* magic;
        std::size_t length;
        const char* name;
    } packings[] = {
        {"\x1f\x8b\x08", 3, "gzip"},
        {"\x1f\x9d", 2, "compress"},
        {"BZh", 3, "bzip2"},
        {"\xfd\x37zXZ\x00", 6, "xz"},
        {"PK\x03\x04", 4, "zip"},
        {"7z\xbc\xaf\x27\x1c", 6, "7-Zip"},
        {"\x28\xb5\x2f\xfd", 4, "zstd"},
    };
    for (const auto& packing : packings) {
        if (bytes.size() >= packing.length &&
            std::memcmp(bytes.data(), packing.magic, packing.length) == 0) {
            return packing.name;
        }
    }
    return nullptr;
}

// The module in a fresh context of its own, or null with the reason.
xmp_context loadModuleBytes(const void* bytes, std::size_t size, std::string& why) {
    xmp_context context = xmp_create_context();
    if (context == nullptr) {
        why = "no memory to load it";
        return nullptr;
    }
    const int result = xmp_load_module_from_memory(context, bytes, static_cast<long>(size));
    if (result != 0) {
        why = result == -XMP_ERROR_FORMAT ? "not a module the player knows"
              : result == -XMP_ERROR_LOAD ? "a broken module"
                                          : std::strerror(errno);
        xmp_free_context(context);
        return nullptr;
    }
    return context;
}

xmp_context loadModuleFile(const char* fileName, std::string& why) {
    std::vector<unsigned char> bytes;
    if (!readModuleFile(fileName, bytes, why)) {
        return nullptr;
    }
    xmp_context context = loadModuleBytes(bytes.data(), bytes.size(), why);
    // Named only after the player refused the bytes, so no module is taken for a packing.
    if (const char* packing = context == nullptr ? packingOf(bytes) : nullptr) {
        why = std::string("packed with ") + packing + ", and only unpacked modules are played";
    }
    return context;
}

int startPlayer(xmp_context context, int sampleRate) {
    return xmp_start_player(context, sampleRate, 0);
}

// Starts the player on the playback's module once it has loaded; false while nothing plays.
bool playing(Kit& k) {
    SoundPlayback* playback = k.playback;
    if (playback == nullptr || playback->started) {
        return playback != nullptr;
    }
    if (playback->module->state == SoundModule::State::waiting) {
        return false;
    }
    if (playback->module->state == SoundModule::State::refused ||
        startPlayer(playback->module->context, k.config.sampleRate) != 0) {
        k.playback = nullptr;
        return false;
    }
    playback->started = true;
    k.pendingFrames = 0;
    return true;
}

// Mixes the next block into kit.mix. Returns false when the song has ended for good.
bool mixBlock(Kit& k, int frames) {
    xmp_context context = k.playback->module->context;
    // loop 0 lets libxmp go round the song for ever; 1 ends it after one pass.
    if (xmp_play_buffer(context, k.mix.data(), frames * bytesPerFrame, k.loop ? 0 : 1) != 0) {
        k.playback = nullptr;
        return false;
    }
    k.pendingFrames = frames;
    k.pendingOffset = 0;
    return true;
}

// Tops the device buffer up. At most one buffer's worth a poll: a device that is always ready
// (the null device, a file) would otherwise keep the thread mixing under the lock for ever.
void fillDevice(Kit& k) {
    long budget = outputBufferFrames();
    while (budget > 0) {
        const long room = std::min(outputRoom(), budget);
        if (room <= 0) {
            return;
        }
        if (k.pendingFrames == 0) {
            if (!playing(k) || !mixBlock(k, static_cast<int>(std::min<long>(room, mixFrames)))) {
                return;
            }
        }
        const long written = outputWrite(k.mix.data() + k.pendingOffset * channelCount,
                                         std::min<long>(room, k.pendingFrames));
        if (written <= 0) {
            return;
        }
        k.pendingOffset += static_cast<int>(written);
        k.pendingFrames -= static_cast<int>(written);
        budget -= written;
    }
}

void fillSilentOutput(Kit& k) {
    const auto now = std::chrono::steady_clock::now();
    if (!playing(k)) {
        k.silentRunning = false;
        return;
    }
    if (!k.silentRunning) {
        k.silentRunning = true;
        k.silentStart = now;
        k.silentFrames = 0;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(now - k.silentStart).count();
    long long due = elapsed * k.config.sampleRate / 1000000 - k.silentFrames;
    if (due > maxSilentCatchUpFrames) {
        k.silentFrames += due - maxSilentCatchUpFrames;
        due = maxSilentCatchUpFrames;
    }
    while (due > 0 && k.playback != nullptr) {
        const int frames = static_cast<int>(std::min<long long>(due, mixFrames));
        if (!mixBlock(k, frames)) {
            break;
        }
        k.pendingFrames = 0;
        k.silentFrames += frames;
        due -= frames;
    }
}

// Reads and loads every module asked for, without the lock: the main thread may ask for
// more meanwhile, and a slow file holds up only this thread. True when one has loaded.
bool loadWaitingModules() {
    Kit& k = kit();
    bool anyLoaded = false;
    for (;;) {
        SoundModule* module = nullptr;
        {
            std::lock_guard<std::mutex> guard(k.lock);
            if (k.toLoad.empty()) {
                return anyLoaded;
            }
            module = k.toLoad.front();
            k.toLoad.pop_front();
        }
        std::string why;
        xmp_context context = loadModuleFile(module->fileName.c_str(), why);
        {
            std::lock_guard<std::mutex> guard(k.lock);
            module->context = context;
            module->state =
                context != nullptr ? SoundModule::State::loaded : SoundModule::State::refused;
        }
        if (context == nullptr) {
            warn(module->fileName + " cannot be loaded: " + why);
        }
        anyLoaded = anyLoaded || context != nullptr;
    }
}

void poll() {
    Kit& k = kit();
    std::lock_guard<std::mutex> guard(k.lock);
    if (k.deviceOpen) {
        fillDevice(k);
    } else {
        fillSilentOutput(k);
    }
}

// Runs without the lock, so that a device that never opens holds up only this thread.
void openDevice() {
    Kit& k = kit();
    KitConfig config;
    {
        std::lock_guard<std::mutex> guard(k.lock);
        if (!k.deviceWanted) {
            return;
        }
        config = k.config;
    }
    std::string why;
    if (!outputOpen(config.sampleRate, config.latencyMicroseconds, why)) {
        warn("No sound device: " + why);
        return;
    }
    std::lock_guard<std::mutex> guard(k.lock);
    k.deviceOpen = true;
}

// The device is opened only once there is music for it, so that a module that cannot be
// loaded is named even when the device would hold this thread up for ever, and a missing
// device is named only when there is music to miss.
void playerThread(std::chrono::milliseconds period) {
    bool deviceTried = false;
    for (;;) {
        if (loadWaitingModules() && !deviceTried) {
            deviceTried = true;
            openDevice();
        }
        poll();
        std::this_thread::sleep_for(period);
    }
}

}  // namespace

void soundStartup() {
    Kit& k = kit();
    std::lock_guard<std::mutex> guard(k.lock);
    k.config = KitConfig{};
}

void soundInit() {
    Kit& k = kit();
    std::lock_guard<std::mutex> guard(k.lock);
    if (k.initialised) {
        return;
    }
    k.initialised = true;
    // A missing or busy device is not an error here: the silent output takes over unheard.
    outputPrepare();
    // The player thread opens the device: an open can block for ever (a file device on a pipe
    // nobody reads), and the intro must not wait for its music.
    k.deviceWanted = true;
}

void soundStartBackgroundPlay(int rate) {
    Kit& k = kit();
    std::lock_guard<std::mutex> guard(k.lock);
    if (k.threadStarted) {
        return;
    }
    const auto period = rate > 0 ? std::chrono::milliseconds(1000 / rate) : k.config.pollPeriod;
    try {
        std::thread(playerThread, period).detach();
        k.threadStarted = true;
    } catch (const std::system_error&) {
        // No thread, no music; the intro runs on regardless.
    }
}

ModuleHandle soundLoadModule(const char* fileName) {
    Kit& k = kit();
    std::lock_guard<std::mutex> guard(k.lock);
    if (fileName == nullptr) {
        return nullptr;
    }
    try {
        SoundModule& module = k.modules.emplace_back(SoundModule{fileName});
        k.toLoad.push_back(&module);
        return &module;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

PlaybackHandle soundPlayModule(ModuleHandle module, int loop) {
    Kit& k = kit();
    std::lock_guard<std::mutex> guard(k.lock);
    if (module == nullptr || module->state == SoundModule::State::refused) {
        return nullptr;
    }
    try {
        k.playback = &k.playbacks.emplace_back(SoundPlayback{module});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    k.loop = loop != 0;
    k.pendingFrames = 0;
    return k.playback;
}

namespace {

// Mixes a loaded module offline and frees it with its context, whatever the outcome.
bool renderLoaded(xmp_context context, int sampleRate, double seconds,
                  const std::function<void(const std::int16_t*, int)>& sink) {
    const bool started = startPlayer(context, sampleRate) == 0;
    if (started) {
        std::array<std::int16_t, mixFrames * channelCount> block{};
        long long remaining = static_cast<long long>(seconds * sampleRate);
        while (remaining > 0) {
            const int frames = static_cast<int>(std::min<long long>(remaining, mixFrames));
            xmp_play_buffer(context, block.data(), frames * bytesPerFrame, 0);
            sink(block.data(), frames);
            remaining -= frames;
        }
        xmp_end_player(context);
    }
    xmp_release_module(context);
    xmp_free_context(context);
    return started;
}

}  // namespace

bool renderModule(const char* fileName, int sampleRate, double seconds,
                  const std::function<void(const std::int16_t*, int)>& sink) {
    if (fileName == nullptr) {
        return false;
    }
    std::string why;
    xmp_context context = loadModuleFile(fileName, why);
    return context != nullptr && renderLoaded(context, sampleRate, seconds, sink);
}

bool renderModuleFromMemory(const void* bytes, std::size_t size, int sampleRate, double seconds,
                            const std::function<void(const std::int16_t*, int)>& sink) {
    if (bytes == nullptr || size == 0 || size > soundModuleByteLimit) {
        return false;
    }
    std::string why;
    xmp_context context = loadModuleBytes(bytes, size, why);
    return context != nullptr && renderLoaded(context, sampleRate, seconds, sink);
}
