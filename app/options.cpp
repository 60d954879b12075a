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

// The length of the well-formed UTF-8 sequence of two or more bytes at text's start that is
// no C1 control, or 0.
std::size_t printableSequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong forms, surrogates, code points past U+10FFFF and the C1 controls.
    const unsigned char second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F) ||
        (lead == 0xC2 && second < 0xA0)) {
        return 0;
    }
    return length;
}

bool parseScale(std::string_view text, int& scale) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
        value > largestScaleFactor) {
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

std::string shownArgument(std::string_view argument) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string shown;
    while (!argument.empty()) {
        const auto byte = static_cast<unsigned char>(argument.front());
        std::size_t length = byte >= 0x20 && byte < 0x7F ? 1 : printableSequence(argument);
        if (length > 0) {
            shown.append(argument.substr(0, length));
        } else {
            shown += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
            length = 1;
        }
        argument.remove_prefix(length);
    }
    return shown;
}

ParsedOptions parseOptions(int argc, const char* const* argv) {
    ParsedOptions parsed;
    bool scaleGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // "--" ends the options, as it does for every command; the intro takes no other
        // argument after it.
        if (optionsEnded) {
            return mistake("unexpected argument " + shownArgument(argument));
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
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
                               ? "unknown option " + shownArgument(argument)
                               : "unexpected argument " + shownArgument(argument));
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
                               std::to_string(largestScaleFactor) + ", not \"" +
                               shownArgument(value) + "\"");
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
