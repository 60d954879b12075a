// The intro: start-up in its fixed order, then the timeline until Escape's closing sequence,
// the window's close button, its destruction or a lost display ends it.
#include <cstdio>
#include <string>

#include "app/data_files.h"
#include "app/options.h"
#include "app/startup.h"
#include "app/timeline.h"
#include "display/display.h"

int main(int argc, char** argv) {
    const ParsedOptions parsed = parseOptions(argc, argv);
    switch (parsed.outcome) {
        case OptionsOutcome::help:
            std::fputs(introUsage, stdout);
            return 0;
        case OptionsOutcome::mistake:
            std::fprintf(stderr, "%s\n", parsed.mistake.c_str());
            return 2;
        case OptionsOutcome::run:
            break;
    }
    const IntroOptions& options = parsed.options;
    // Files named on the command line are read as they are named.
    const std::string archivePath =
        options.dataPath != nullptr ? options.dataPath : findDataFile("data.kvz");
    const std::string modulePath =
        options.modulePath != nullptr ? options.modulePath : findDataFile("module.xm");
    StartUpSettings settings{.archivePath = archivePath.c_str(), .modulePath = modulePath.c_str()};
    settings.display.fullscreen = options.fullscreen;
    settings.display.scale = options.scale;
    switch (startUp(settings)) {
        case StartUpResult::archiveUnreadable:
            std::fprintf(stderr, "Error reading data, get a fresh copy. (%s)\n",
                         archivePath.c_str());
            return 1;
        case StartUpResult::noWindow:
            return 1;
        case StartUpResult::ready:
            break;
    }
    const TimelineEnd end = runTimeline();
    closeWindow();
    if (end == TimelineEnd::displayLost) {
        std::fputs("The X display went away.\n", stderr);
        return 1;
    }
    // A window another program destroyed ends the intro as its close button does.
    return 0;
}
