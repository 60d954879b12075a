// The intro: start-up in its fixed order, then the timeline until Escape ends it.
#include <cstdio>
#include <string>

#include "app/data_files.h"
#include "app/timeline.h"
#include "assets/assets.h"
#include "display/display.h"
#include "scene/scene.h"
#include "sound/sound.h"

namespace {

// Held for the life of the process; the intro never calls the kit again.
ModuleHandle musicModule = nullptr;
PlaybackHandle musicPlayback = nullptr;

// The kit's results are not examined: the intro runs the same with or without music.
void startMusic() {
    soundStartup();
    soundInit();
    soundStartBackgroundPlay(0);
    musicModule = soundLoadModule(findDataFile("module.xm").c_str());
    musicPlayback = soundPlayModule(musicModule, 1);
}

}  // namespace

int main() {
    const std::string archivePath = findDataFile("data.kvz");
    if (!loadArchive(archivePath.c_str())) {
        std::fprintf(stderr, "Error reading data, get a fresh copy. (%s)\n", archivePath.c_str());
        return 1;
    }
    buildTables();
    resetScene();
    resetClosingBands();
    preparePictures();
    startMusic();
    setEscapeAction(runClosingSequence);
    if (!openWindow(windowTitle, frameWidth, frameHeight)) {
        return 1;
    }
    resetCurtains();
    runTimeline();
}
