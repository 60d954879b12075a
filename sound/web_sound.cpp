// The browser's sound: the page's audio worklet mixes the module with a libxmp of its own at
// the audio context's rate (a worklet cannot share this module's memory without threads). The
// kit reads the module from the page's files, bounded as on every platform, and hands the
// bytes to the page, which plays them once a click has let the page make sound.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <deque>
#include <vector>

#include "sound/sound.h"

struct SoundModule {
    bool loaded = false;
};

struct SoundPlayback {
    SoundModule* module;
};

namespace {

std::deque<SoundModule> modules;
std::deque<SoundPlayback> playbacks;

// The page keeps a copy of the bytes for its worklet.
EM_JS(void, webMusicTake, (const void* bytes, int size),
      { Module.onMusicModule(HEAPU8.slice(bytes, bytes + size)); });

EM_JS(void, webMusicPlay, (int loop), { Module.onMusicPlay(loop != 0); });

EM_JS(void, webMusicWarn, (const char* why), { Module.onMusicWarning(UTF8ToString(why)); });

bool readModule(const char* fileName, std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) {
        return false;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
    }
    const bool fits = size > 0 && static_cast<unsigned long>(size) <= soundModuleByteLimit &&
                      std::fseek(file, 0, SEEK_SET) == 0;
    if (fits) {
        bytes.resize(static_cast<std::size_t>(size));
    }
    const bool read = fits && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    return read;
}

}  // namespace

void soundStartup() {}

void soundInit() {}

void soundStartBackgroundPlay(int) {}

ModuleHandle soundLoadModule(const char* fileName) {
    if (fileName == nullptr) {
        return nullptr;
    }
    SoundModule& module = modules.emplace_back();
    std::vector<unsigned char> bytes;
    if (readModule(fileName, bytes)) {
        webMusicTake(bytes.data(), static_cast<int>(bytes.size()));
        module.loaded = true;
    } else {
        webMusicWarn("The music could not be read");
    }
    return &module;
}

PlaybackHandle soundPlayModule(ModuleHandle module, int loop) {
    if (module == nullptr || !module->loaded) {
        return nullptr;
    }
    webMusicPlay(loop);
    return &playbacks.emplace_back(SoundPlayback{module});
}
