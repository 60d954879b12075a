#include "app/options.h"

#include <charconv>
#include <string_view>

const char* const introUsage =
    "usage: invitation [--fullscreen | --scale N] [--data FILE] [--module FILE]\n"
    "Plays the invitation in a 640 x 480 window; Escape ends it.\n"
    "  -f, --fullscreen  fill the screen, the picture enlarged by the largest whole factor\n"
    "                    that fits, centred on black\n"
    "  --scale N         a window N times 640 x 480, N from 1 to 8 (at most what the\n"
    "                    screen holds)\n"
    "  --data FILE       the data archive (default data.kvz)\n"
    "  --module FILE     the music (default module.xm)\n"
    "  -h, --help        print this and end\n";

namespace {

bool parseScale(std::string_view text, int& scale) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > largestScale) {
        return false;
    }
    scale = value;
    return true;
}

ParsedOptions mistake(std::string line) {
    ParsedOptions parsed;
    parsed.outcome = OptionsOutcome::mistake;
    parsed.mistake = "invitation: " + std::move(line) + " (see --help)";
    return parsed;
}

}  // namespace

ParsedOptions parseOptions(int argc, const char* const* argv) {
    ParsedOptions parsed;
    bool scaleGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            parsed.outcome = OptionsOutcome::help;
            return parsed;
        }
        if (argument == "-f" || argument == "--fullscreen") {
            parsed.options.fullscreen = true;
            continue;
        }
        // A value comes as "--name=value" or as the next argument.
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        if (name != "--scale" && name != "--data" && name != "--module") {
            return mistake(argument.starts_with('-')
                               ? "unknown option " + std::string(argument)
                               : "unexpected argument " + std::string(argument));
        }
        const char* value = nullptr;
        if (equals != std::string_view::npos) {
            value = argv[i] + equals + 1;
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return mistake(std::string(name) + " needs a value");
        }
        if (name == "--scale") {
            if (!parseScale(value, parsed.options.scale)) {
                return mistake("--scale takes a whole number from 1 to " +
                               std::to_string(largestScale) + ", not \"" + std::string(value) +
                               "\"");
            }
            scaleGiven = true;
        } else if (*value == '\0') {
            return mistake(std::string(name) + " needs a file name");
        } else if (name == "--data") {
            parsed.options.dataPath = value;
        } else {
            parsed.options.modulePath = value;
        }
    }
    // Full screen picks its own factor; a fixed one as well would be ignored without a word.
    if (parsed.options.fullscreen && scaleGiven) {
        return mistake("--fullscreen and --scale cannot be used together");
    }
    return parsed;
}
