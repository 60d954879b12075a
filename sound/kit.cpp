// The sound kit: libxmp mixes the module, the player thread hands the mix to ALSA's default
// device, or to a silent output that swallows it at the real rate when no device opens.
#include <alsa/asoundlib.h>
#include <xmp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "sound/sound.h"

struct SoundModule {
    xmp_context context;
};

struct SoundPlayback {
    SoundModule* module;
};

namespace {

constexpr int channelCount = 2;
constexpr int bytesPerFrame = channelCount * 2;
constexpr int mixFrames = 512;
constexpr int defaultSampleRate = 48000;
// Six polls deep: a late wake-up of 100 ms still finds sound queued.
constexpr unsigned defaultLatencyMicroseconds = 120000;
constexpr auto defaultPollPeriod = std::chrono::milliseconds(20);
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
    snd_pcm_t* pcm = nullptr;  // null: the silent output
    snd_pcm_uframes_t bufferFrames = 0;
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

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

int startPlayer(xmp_context context, int sampleRate) {
    return xmp_start_player(context, sampleRate, 0);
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

// Brings a device back after an underrun or a suspend; false while it is still asleep.
bool recover(snd_pcm_t* pcm, int error) {
    if (error == -ESTRPIPE) {
        const int resumed = snd_pcm_resume(pcm);
        if (resumed == -EAGAIN) {
            return false;  // try again on the next poll rather than block the thread here
        }
        if (resumed == 0) {
            return true;
        }
    }
    return snd_pcm_prepare(pcm) == 0;
}

// Tops the device buffer up. At most one buffer's worth a poll: a device that is always ready
// (the null device, a file) would otherwise keep the thread mixing under the lock for ever.
void fillDevice(Kit& k) {
    auto budget = static_cast<snd_pcm_sframes_t>(k.bufferFrames);
    while (budget > 0) {
        snd_pcm_sframes_t avail = snd_pcm_avail_update(k.pcm);
        if (avail < 0) {
            if (!recover(k.pcm, static_cast<int>(avail))) {
                return;
            }
            --budget;  // a device that fails at every turn still lets the poll end
            continue;
        }
        avail = std::min(avail, budget);
        if (k.pendingFrames == 0) {
            if (k.playback == nullptr || avail == 0) {
                return;
            }
            if (!mixBlock(k, static_cast<int>(std::min<snd_pcm_sframes_t>(avail, mixFrames)))) {
                return;
            }
        }
        const auto toWrite = std::min<snd_pcm_sframes_t>(avail, k.pendingFrames);
        if (toWrite == 0) {
            return;
        }
        const snd_pcm_sframes_t written =
            snd_pcm_writei(k.pcm, k.mix.data() + k.pendingOffset * channelCount,
                           static_cast<snd_pcm_uframes_t>(toWrite));
        if (written == -EAGAIN) {
            return;
        }
        if (written < 0) {
            if (!recover(k.pcm, static_cast<int>(written))) {
                return;
            }
            --budget;
            continue;
        }
        k.pendingOffset += static_cast<int>(written);
        k.pendingFrames -= static_cast<int>(written);
        budget -= written;
    }
}

void fillSilentOutput(Kit& k) {
    const auto now = std::chrono::steady_clock::now();
    if (k.playback == nullptr) {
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

void poll() {
    Kit& k = kit();
    std::lock_guard<std::mutex> guard(k.lock);
    if (k.pcm != nullptr) {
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
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        return;
    }
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channelCount,
                           static_cast<unsigned>(config.sampleRate), 1,
                           config.latencyMicroseconds) < 0 ||
        snd_pcm_get_params(pcm, &bufferFrames, &periodFrames) < 0 || bufferFrames == 0) {
        snd_pcm_close(pcm);
        return;
    }
    std::lock_guard<std::mutex> guard(k.lock);
    k.pcm = pcm;
    k.bufferFrames = bufferFrames;
}

void playerThread(std::chrono::milliseconds period) {
    openDevice();
    for (;;) {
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
    snd_lib_error_set_handler(ignoreAlsaError);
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
    xmp_context context = xmp_create_context();
    if (context == nullptr) {
        return nullptr;
    }
    if (xmp_load_module(context, const_cast<char*>(fileName)) != 0) {
        xmp_free_context(context);
        return nullptr;
    }
    return new SoundModule{context};
}

PlaybackHandle soundPlayModule(ModuleHandle module, int loop) {
    Kit& k = kit();
    std::lock_guard<std::mutex> guard(k.lock);
    if (module == nullptr) {
        return nullptr;
    }
    if (startPlayer(module->context, k.config.sampleRate) != 0) {
        return nullptr;
    }
    // Handles live as long as the process, like the module they play.
    k.playback = new SoundPlayback{module};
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
    xmp_context context = xmp_create_context();
    if (context == nullptr) {
        return false;
    }
    if (xmp_load_module(context, const_cast<char*>(fileName)) != 0) {
        xmp_free_context(context);
        return false;
    }
    return renderLoaded(context, sampleRate, seconds, sink);
}

bool renderModuleFromMemory(const void* bytes, std::size_t size, int sampleRate, double seconds,
                            const std::function<void(const std::int16_t*, int)>& sink) {
    if (bytes == nullptr || size == 0) {
        return false;
    }
    xmp_context context = xmp_create_context();
    if (context == nullptr) {
        return false;
    }
    if (xmp_load_module_from_memory(context, bytes, static_cast<long>(size)) != 0) {
        xmp_free_context(context);
        return false;
    }
    return renderLoaded(context, sampleRate, seconds, sink);
}
