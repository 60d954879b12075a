// The browser's sound: the page's audio worklet mixes the module with a libxmp of its own at
// the audio context's rate (a worklet cannot share this module's memory without threads). The
// module is read from the page's files as on every platform (sound/module_file.h) and its bytes
// handed to the page, which plays them once a click has let the page make sound.
#include <emscripten/emscripten.h>

#include <deque>
#include <string>
#include <vector>

#include "sound/module_file.h"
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
    std::string why;
    if (readModuleFile(fileName, bytes, why)) {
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
