// The sound kit's output on Linux: ALSA's default device, opened without blocking.
#include <alsa/asoundlib.h>

#include <cerrno>

#include "sound/output.h"

namespace {

snd_pcm_t* pcm = nullptr;
snd_pcm_uframes_t bufferFrames = 0;

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Brings the device back after an underrun or a suspend; false while it is still asleep.
bool recover(int error) {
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

}  // namespace

void outputPrepare() {
    snd_lib_error_set_handler(ignoreAlsaError);
}

bool outputOpen(int sampleRate, unsigned latencyMicroseconds, std::string& why) {
    snd_pcm_t* opened = nullptr;
    if (const int error =
            snd_pcm_open(&opened, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        error < 0) {
        why = std::string("ALSA's default output cannot be opened (") + snd_strerror(error) + ")";
        return false;
    }
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    int error = snd_pcm_set_params(opened, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                                   static_cast<unsigned>(sampleRate), 1, latencyMicroseconds);
    if (error >= 0) {
        error = snd_pcm_get_params(opened, &buffer, &period);
    }
    if (error < 0 || buffer == 0) {
        snd_pcm_close(opened);
        why = "ALSA's default output takes no 16-bit stereo at " + std::to_string(sampleRate) +
              " Hz (" + (error < 0 ? snd_strerror(error) : "no buffer") + ")";
        return false;
    }
    pcm = opened;
    bufferFrames = buffer;
    return true;
}

bool outputIsOpen() {
    return pcm != nullptr;
}

long outputBufferFrames() {
    return static_cast<long>(bufferFrames);
}

long outputRoom() {
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0) {
        // Once brought back, the device says again what it takes.
        if (!recover(static_cast<int>(avail))) {
            return 0;
        }
        avail = snd_pcm_avail_update(pcm);
    }
    return avail < 0 ? 0 : static_cast<long>(avail);
}

long outputWrite(const std::int16_t* samples, long frames) {
    const snd_pcm_sframes_t written =
        snd_pcm_writei(pcm, samples, static_cast<snd_pcm_uframes_t>(frames));
    if (written == -EAGAIN) {
        return 0;
    }
    if (written < 0) {
        recover(static_cast<int>(written));
        return 0;
    }
    return static_cast<long>(written);
}
