// Starts the music as the intro does, from module.xm in the working directory, lets it play
// for SOUND_PROBE_MS milliseconds and ends the process with the player thread still running.
// With SOUND_PROBE_AFTER_LINE set, the time counts from the moment the kit's first line has
// reached standard error (a file), so that an end right after a warning is one event, not a
// guess of how long the player takes. The time itself is when the process ends, as a user
// may end it at any moment: not a wait for anything.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "sound/sound.h"
#include "tests/support/file_events.h"

int main() {
    soundStartup();
    soundInit();
    soundStartBackgroundPlay(0);
    ModuleHandle module = soundLoadModule("module.xm");
    soundPlayModule(module, 1);
    if (std::getenv("SOUND_PROBE_AFTER_LINE") != nullptr) {
        // The file's own changes wake the wait.
        waitOnFiles({"/proc/self/fd/2"}, 0, [] {
            struct stat error {};
            return fstat(STDERR_FILENO, &error) != 0 || error.st_size > 0;
        });
    }
    const char* milliseconds = std::getenv("SOUND_PROBE_MS");
    std::this_thread::sleep_for(
        std::chrono::milliseconds(milliseconds ? std::atoi(milliseconds) : 1000));
    std::exit(0);
}
