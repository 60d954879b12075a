#include "sound/sound.h"

void soundStartup() {}
void soundInit() {}
void soundStartBackgroundPlay(int) {}
ModuleHandle soundLoadModule(const char*) { return nullptr; }
PlaybackHandle soundPlayModule(ModuleHandle, int) { return nullptr; }
bool renderModule(const char*, int, double, const std::function<void(const std::int16_t*, int)>&) {
    return false;
}
