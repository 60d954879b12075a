// The sound kit's output on Windows: WinMM's waveOut on the default device, fed from a ring of
// blocks that the device hands back as it plays them. Nothing waits: a block is filled only
// once the device has finished with it.
#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "sound/output.h"

namespace {

constexpr int blockCount = 6;
constexpr int bytesPerFrame = 4;

HWAVEOUT device = nullptr;
long blockFrames = 0;
std::array<WAVEHDR, blockCount> headers{};
std::vector<std::int16_t> samples;
// The block being filled next, and how many frames it holds so far.
int current = 0;
long filled = 0;

bool blockFree(const WAVEHDR& header) {
    // Never handed over yet, or handed back by the device, whose own thread sets the flags.
    return (static_cast<const volatile DWORD&>(header.dwFlags) & WHDR_INQUEUE) == 0;
}

}  // namespace

void outputPrepare() {}

bool outputOpen(int sampleRate, unsigned latencyMicroseconds, std::string& why) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = static_cast<DWORD>(sampleRate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = bytesPerFrame;
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    HWAVEOUT opened = nullptr;
    const MMRESULT result = waveOutOpen(&opened, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        wchar_t text[MAXERRORLENGTH] = {};
        waveOutGetErrorTextW(result, text, MAXERRORLENGTH);
        char narrow[MAXERRORLENGTH * 3] = {};
        WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
        why = std::string("the default sound output cannot be opened (") + narrow + ")";
        return false;
    }
    // The latency spread over the ring, so that as much is queued as on other systems.
    blockFrames =
        std::max<long>(256, static_cast<long>(static_cast<long long>(sampleRate) *
                                              latencyMicroseconds / 1'000'000 / blockCount));
    samples.assign(static_cast<std::size_t>(blockFrames) * blockCount * 2, 0);
    for (int i = 0; i < blockCount; ++i) {
        WAVEHDR& header = headers[i];
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(samples.data() + i * blockFrames * 2);
        header.dwBufferLength = static_cast<DWORD>(blockFrames * bytesPerFrame);
        if (waveOutPrepareHeader(opened, &header, sizeof header) != MMSYSERR_NOERROR) {
            for (int j = 0; j < i; ++j) {
                waveOutUnprepareHeader(opened, &headers[j], sizeof headers[j]);
            }
            waveOutClose(opened);
            why = "the default sound output takes no buffers";
            return false;
        }
    }
    device = opened;
    current = 0;
    filled = 0;
    return true;
}

bool outputIsOpen() {
    return device != nullptr;
}

long outputBufferFrames() {
    return blockFrames * blockCount;
}

long outputRoom() {
    // Free blocks from the current one on, less what the current one holds already.
    long room = 0;
    for (int i = 0; i < blockCount; ++i) {
        if (!blockFree(headers[(current + i) % blockCount])) {
            break;
        }
        room += blockFrames;
    }
    return room == 0 ? 0 : room - filled;
}

long outputWrite(const std::int16_t* source, long frames) {
    long taken = 0;
    while (taken < frames && blockFree(headers[current])) {
        WAVEHDR& header = headers[current];
        const long count = std::min(frames - taken, blockFrames - filled);
        std::memcpy(header.lpData + filled * bytesPerFrame, source + taken * 2,
                    static_cast<std::size_t>(count) * bytesPerFrame);
        filled += count;
        taken += count;
        if (filled == blockFrames) {
            if (waveOutWrite(device, &header, sizeof header) != MMSYSERR_NOERROR) {
                // A device that went away takes no more; what it had is gone with it.
                break;
            }
            current = (current + 1) % blockCount;
            filled = 0;
        }
    }
    return taken;
}
