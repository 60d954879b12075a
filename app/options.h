// The intro's command line. With no option the intro runs as it always has: a fixed 640 × 480
// window, its files read from the working folder.
#pragma once

#include <string>
#include <string_view>

#include "display/presentation.h"

struct IntroOptions {
    bool fullscreen = false;
    // The window is scale times 640 × 480 (1 to largestScaleFactor).
    int scale = 1;
    // The files given on the command line, or nullptr to look in the usual places.
    const char* dataPath = nullptr;
    const char* modulePath = nullptr;
};

enum class OptionsOutcome { run, help, mistake };

struct ParsedOptions {
    OptionsOutcome outcome = OptionsOutcome::run;
    IntroOptions options;
    // One line naming the mistake, without the newline; set only for OptionsOutcome::mistake.
    std::string mistake;
};

// Reads argv[1] to argv[argc - 1]; the pointers kept point into argv.
ParsedOptions parseOptions(int argc, const char* const* argv);

// An argument as a message shows it: printable ASCII and well-formed UTF-8 as they are, every
// other byte (a control, DEL, a C1 control, broken UTF-8) as \xNN, so that a mistyped or
// hostile argument never reaches the terminal as a command.
std::string shownArgument(std::string_view argument);

// What --help prints on standard output.
extern const char* const introUsage;
