// Starts the music as the intro does, from module.xm in the working directory, lets it play
// for SOUND_PROBE_MS milliseconds and ends the process with the player thread still running.
// The time counts from the moment the kit's first line has reached standard error (a file)
// with SOUND_PROBE_AFTER_LINE set, or the first sound has reached the device's file
// ($HOME/played.wav) with SOUND_PROBE_AFTER_SOUND set, so that an end right after either is one
// event, not a guess of how long the player takes. The time itself is when the process ends,
// as a user may end it at any moment: not a wait for anything.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "sound/sound.h"
#include "tests/support/file_events.h"

int main() {
    soundStartup();
    soundInit();
    soundStartBackgroundPlay(0);
    ModuleHandle module = soundLoadModule("module.xm");
    soundPlayModule(module, 1);
    // The files' own changes wake the waits.
    if (std::getenv("SOUND_PROBE_AFTER_LINE") != nullptr) {
        waitOnFiles({"/proc/self/fd/2"}, 0, [] {
            struct stat error {};
            return fstat(STDERR_FILENO, &error) != 0 || error.st_size > 0;
        });
    }
    if (std::getenv("SOUND_PROBE_AFTER_SOUND") != nullptr) {
        const std::string home = std::getenv("HOME");
        const std::string played = home + "/played.wav";
        waitOnFiles({home}, 0, [&] {
            struct stat file {};
            // More than a wav file's 44-byte header.
            return stat(played.c_str(), &file) == 0 && file.st_size > 44;
        });
    }
    const char* milliseconds = std::getenv("SOUND_PROBE_MS");
    std::this_thread::sleep_for(
        std::chrono::milliseconds(milliseconds ? std::atoi(milliseconds) : 1000));
    std::exit(0);
}
