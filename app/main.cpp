// The intro: start-up in its fixed order, then the timeline until Escape's closing sequence,
// the window's close button or a lost display ends it.
#include <cstdio>
#include <string>

#include "app/data_files.h"
#include "app/startup.h"
#include "app/timeline.h"
#include "display/display.h"

int main() {
    const std::string archivePath = findDataFile("data.kvz");
    const std::string modulePath = findDataFile("module.xm");
    switch (startUp({.archivePath = archivePath.c_str(), .modulePath = modulePath.c_str()})) {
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
        std::fputs("The window or its X display went away.\n", stderr);
        return 1;
    }
    return 0;
}
