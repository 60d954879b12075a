// Starts the music as the intro does, from module.xm in the working directory, lets it play
// for SOUND_PROBE_MS milliseconds and ends the process with the player thread still running.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "sound/sound.h"

int main() {
    soundStartup();
    soundInit();
    soundStartBackgroundPlay(0);
    ModuleHandle module = soundLoadModule("module.xm");
    soundPlayModule(module, 1);
    const char* milliseconds = std::getenv("SOUND_PROBE_MS");
    std::this_thread::sleep_for(
        std::chrono::milliseconds(milliseconds ? std::atoi(milliseconds) : 1000));
    std::exit(0);
}
