// The intro's command line, and the one way every program here reads its own. With no option
// the intro runs as it always has: a fixed 640 × 480 window, its files read from the working
// folder or, where that has none of the name, from the program's own folder
// (app/data_files.h).
#pragma once

#include <span>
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

// An option a program takes: its long name ("--scale"), a short one or none ("-f"), and
// whether a value follows it.
struct OptionName {
    std::string_view name;
    std::string_view alias = {};
    bool takesValue = false;
};

// A command line read as every program here reads it: an option's value comes as
// "--name=value" or as the next argument, whatever that holds; "--" ends the options, and no
// other argument is taken. Each program checks its options' values itself, in order, so that
// the first mistake or --help on the line is the one acted on.
class OptionReader {
  public:
    OptionReader(int argc, const char* const* argv, std::span<const OptionName> known);

    // Moves to the next option: true with name() and value() set, false at the end of the
    // line or at a mistake, which mistake() then names in one line.
    bool next();
    // The option's long name, also when its short one was given.
    std::string_view name() const { return name_; }
    // The value, pointing into argv; nullptr for an option that takes none.
    const char* value() const { return value_; }
    // Empty unless next() stopped at a mistake.
    const std::string& mistake() const { return mistake_; }

  private:
    int argc_;
    const char* const* argv_;
    std::span<const OptionName> known_;
    int next_ = 1;
    bool optionsEnded_ = false;
    std::string_view name_;
    const char* value_ = nullptr;
    std::string mistake_;
};

// An argument as a message shows it: printable ASCII and well-formed UTF-8 as they are, every
// other byte (a control, DEL, a C1 control, broken UTF-8, and each byte of a character that
// shows as nothing or reorders the line, such as U+202E or U+200B) as \xNN, so that a
// mistyped or hostile argument never reaches the terminal as a command nor hides in it.
std::string shownArgument(std::string_view argument);

// What --help prints on standard output.
extern const char* const introUsage;
