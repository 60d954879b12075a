#include "app/startup.h"

#include "app/timeline.h"
#include "platform/platform.h"
#include "platform/vector_paths.h"
#include "scene/scene.h"
#include "sound/sound.h"

namespace {

// Held for the life of the process; the intro never calls the kit again.
ModuleHandle musicModule = nullptr;
PlaybackHandle musicPlayback = nullptr;

// The kit's results are not examined: the intro runs the same with or without music.
void startMusic(const char* modulePath) {
    soundStartup();
    soundInit();
    soundStartBackgroundPlay(0);
    musicModule = soundLoadModule(modulePath);
    musicPlayback = soundPlayModule(musicModule, 1);
}

}  // namespace

StartUpResult startUp(const StartUpSettings& settings) {
    if (settings.archivePath != nullptr && !loadArchive(settings.archivePath)) {
        return StartUpResult::archiveUnreadable;
    }
    buildTables();
    // The closing bands are set once, with the scene's start values, and never again: a
    // restarted closing sequence grows them on from where they are. The reveal's threshold and
    // the curtains are set once the window is open, right before the phases that count them.
    resetScene();
    resetClosingBands();
    if (settings.archivePath != nullptr) {
        preparePictures();
    }
    // Nothing the start-up says reaches the user before the window is open: the sound's line
    // that the intro plays on silently would be false from an intro that cannot start. A
    // start-up that fails leaves its lines held for good.
    holdWarnings();
    if (settings.modulePath != nullptr) {
        startMusic(settings.modulePath);
    }
    if (settings.openDisplay && !openWindow(settings.display)) {
        return StartUpResult::noWindow;
    }
    sayHeldWarnings();
    resetCurtains();
    // Said only once the start-up has worked, as the display's own lines are.
    if (const std::string& note = startUpVectorPath().note; !note.empty()) {
        warnLine(note);
    }
    return StartUpResult::ready;
}
