/*
 * Turns the intro's command line into a ParsedOptions, or into one line that names what was wrong
 * with it. parseOptions drives an OptionReader, which steps through argv and matches names against
 * a table, while parseOptions checks each value as it arrives. Text from the user that goes into a
 * message passes through shownArgument first, which relies on printableSequence and unseen to
 * decide which bytes may be shown raw. Names and values are views and pointers into the option
 * table and argv, so both must outlive the reader.
 */
#include "app/options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>
#include <utility>

// The range of N is written out here, while parseScale tests largestScaleFactor, so a change to
// that constant needs this text changed too.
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

// Characters a terminal shows as nothing or that move what follows: the format characters
// (bidirectional overrides and isolates, zero-width spaces and joiners, the byte order mark,
// tags) and the line and paragraph separators. Inclusive ranges, in order.
constexpr std::pair<char32_t, char32_t> unseenCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

// Finds the first range that starts past the character; only the one before it can hold the
// character, which needs the table sorted and free of overlaps. U+200D lands on the range from
// 0x2028, steps back to 0x200B-0x200F and is inside; U+2010 steps back to the same range but
// exceeds its end.
bool unseen(char32_t character) {
    const auto* after =
        std::upper_bound(std::begin(unseenCharacters), std::end(unseenCharacters), character,
                         [](char32_t c, const auto& range) { return c < range.first; });
    return after != std::begin(unseenCharacters) && character <= std::prev(after)->second;
}

// The length of the well-formed UTF-8 sequence of two or more bytes at text's start that is
// neither a C1 control nor an unseen character, or 0.
std::size_t printableSequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte unchecked, so text must not be empty; shownArgument calls this only
    // while bytes remain.
    const unsigned char lead = byte(0);
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    if (length == 0 || text.size() < length) {
        return 0;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for two, three or four bytes. E2
    // 80 AE starts as 2, becomes 0x80, then 0x202E, which unseen rejects.
    char32_t character = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        character = character << 6 | (byte(i) & 0x3F);
    }
    // Overlong forms, surrogates, code points past U+10FFFF and the C1 controls.
    const unsigned char second = byte(1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F) ||
        (lead == 0xC2 && second < 0xA0) || unseen(character)) {
        return 0;
    }
    return length;
}

bool parseScale(std::string_view text, int& scale) {
    int value = 0;
    // from_chars skips no blanks and accepts no plus sign. "3x" stops short of the end and a
    // number too big for int sets error, so both are refused, and scale is written only on
    // success.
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
            // Escapes one byte and resumes at the next, so a broken sequence cannot swallow good
            // text after it. Byte 0x1B gives digits 1 and 11, shown as \x1B.
            shown += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
            length = 1;
        }
        argument.remove_prefix(length);
    }
    return shown;
}

OptionReader::OptionReader(int argc, const char* const* argv, std::span<const OptionName> known)
    : argc_(argc), argv_(argv), known_(known) {}

// Only "--" sends the loop round again. After false the caller must stop: mistake_ is never
// cleared, and next_ may already be past the offending option.
bool OptionReader::next() {
    value_ = nullptr;
    for (; next_ < argc_; ++next_) {
        const std::string_view argument = argv_[next_];
        // "--" ends the options, as it does for every command; no other argument is taken
        // after it either.
        if (optionsEnded_ || !argument.starts_with('-') || argument == "-") {
            mistake_ = "unexpected argument " + shownArgument(argument);
            return false;
        }
        if (argument == "--") {
            optionsEnded_ = true;
            continue;
        }
        // Only long options are split at "=", so "-f=x" is looked up whole and is unknown. Without
        // "=", equals is npos and substr keeps the whole argument.
        const std::size_t equals = argument.starts_with("--") ? argument.find('=') : argument.npos;
        const std::string_view given = argument.substr(0, equals);
        const auto option = std::find_if(known_.begin(), known_.end(), [&](const OptionName& o) {
            return given == o.name || (!o.alias.empty() && given == o.alias);
        });
        if (option == known_.end()) {
            mistake_ = "unknown option " + shownArgument(argument);
            return false;
        }
        name_ = option->name;
        // Moves on before the value is looked for, so next_ is now the candidate value and next_ -
        // 1 the option itself.
        ++next_;
        if (!option->takesValue) {
            if (equals != argument.npos) {
                mistake_ = std::string(name_) + " takes no value";
                return false;
            }
            return true;
        }
        if (equals != argument.npos) {
            // Splits at the first "=" only: "--data=a=b" gives "a=b", and "--data=" gives an empty
            // string, not nullptr.
            value_ = argv_[next_ - 1] + equals + 1;
        } else if (next_ < argc_) {
            value_ = argv_[next_++];
        } else {
            mistake_ = std::string(name_) + " needs a value";
            return false;
        }
        return true;
    }
    return false;
}

ParsedOptions parseOptions(int argc, const char* const* argv) {
    static constexpr OptionName known[] = {{"--help", "-h"},
                                           {"--fullscreen", "-f"},
                                           {"--scale", {}, true},
                                           {"--data", {}, true},
                                           {"--module", {}, true}};
    ParsedOptions parsed;
    // Tells an explicit "--scale 1" from the default of 1, which the value alone cannot.
    bool scaleGiven = false;
    OptionReader reader(argc, argv, known);
    while (reader.next()) {
        const std::string_view name = reader.name();
        const char* value = reader.value();
        if (name == "--help") {
            // Returns at once, so a mistake later on the line goes unreported, while one before
            // --help has already ended the loop.
            parsed.outcome = OptionsOutcome::help;
            return parsed;
        }
        if (name == "--fullscreen") {
            parsed.options.fullscreen = true;
        } else if (name == "--scale") {
            if (!parseScale(value, parsed.options.scale)) {
                return mistake("--scale takes a whole number from 1 to " +
                               std::to_string(largestScaleFactor) + ", not \"" +
                               shownArgument(value) + "\"");
            }
            scaleGiven = true;
        } else if (*value == '\0') {
            // The options without a value are handled above, so value is not null when its first
            // character is tested.
            return mistake(std::string(name) + " needs a file name");
        } else if (name == "--data") {
            parsed.options.dataPath = value;
        } else {
            // Stands for --module as the last name left; another option in the table needs its own
            // branch before this one.
            parsed.options.modulePath = value;
        }
    }
    // next() returns false both at the end of the line and at a mistake, and only this text tells
    // them apart.
    if (!reader.mistake().empty()) {
        return mistake(reader.mistake());
    }
    // Full screen picks its own factor; a fixed one as well would be ignored without a word.
    if (parsed.options.fullscreen && scaleGiven) {
        return mistake("--fullscreen and --scale cannot be used together");
    }
    return parsed;
}
