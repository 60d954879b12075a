// The intro: start-up in its fixed order, then the timeline until Escape's closing sequence,
// the window's close button, its destruction or a lost display ends it.
#include <string>
#include <vector>

#include "app/data_files.h"
#include "app/options.h"
#include "app/startup.h"
#include "app/timeline.h"
#include "display/display.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    openMissingStandardStreams();
    // The arguments as UTF-8 wherever the system keeps them otherwise; kept for the whole run,
    // as the options point into them.
    const std::vector<std::string> arguments = commandLine(argc, argv);
    std::vector<const char*> words;
    for (const std::string& argument : arguments) {
        words.push_back(argument.c_str());
    }
    const ParsedOptions parsed = parseOptions(static_cast<int>(words.size()), words.data());
    switch (parsed.outcome) {
        case OptionsOutcome::help:
            // Help that never reached its reader is no success.
            if (!tellUser(introUsage, false)) {
                tellUser("invitation: cannot write the help to standard output\n", true);
                return 1;
            }
            return 0;
        case OptionsOutcome::mistake:
            tellUser(parsed.mistake + "\n", true);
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
            tellUser(std::string(archiveUnreadableLine) + " (" + shownArgument(archivePath) + ")\n",
                     true);
            return 1;
        case StartUpResult::noWindow:
            return 1;
        case StartUpResult::ready:
            break;
    }
    const TimelineEnd end = runTimeline();
    closeWindow();
    if (end == TimelineEnd::displayLost) {
        tellUser("The X display went away.\n", true);
        return 1;
    }
    // A window another program destroyed ends the intro as its close button does.
    return 0;
}
