/*
 * Turns a settings text into a map of checked values and derives the file name stem and ink
 * colours from them. The reader goes line by line, and the first fault ends it with no settings at
 * all, so a caller holding a result need not check the values again. The lookups treat a key left
 * out and a key given empty alike, which is how optional settings fall back to their defaults.
 */
#include "tools/party/settings.h"

#include "assets/archive_format.h"
#include "tools/party/files.h"

#include <algorithm>
#include <iterator>

namespace party {

namespace {

// Far above any real settings file; keeps a wrong file (a picture, a device) from being
// read whole.
constexpr std::uintmax_t maxSettingsBytes = 64 * 1024;

// The result is a view into the same text, not a copy. Dropping "\r" lets files with CRLF line
// ends read the same.
std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

template <typename Keys>
bool among(const Keys& keys, std::string_view key) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

bool knownKey(std::string_view key) {
    return among(settingKeys, key) || among(optionalSettingKeys, key);
}

bool colourKey(std::string_view key) {
    return key == "ink" || key == "highlight";
}

// "#rrggbb", in either case.
std::optional<std::uint32_t> colourValue(std::string_view value) {
    if (value.size() != 7 || value[0] != '#') {
        return std::nullopt;
    }
    std::uint32_t colour = 0;
    for (const char c : value.substr(1)) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        // Each digit moves the earlier ones up four bits, so six digits fill the low 24: "#f51029"
        // grows from 0xF to 0xF5 and ends as 0xF51029.
        colour = colour << 4 | static_cast<std::uint32_t>(digit);
    }
    return colour;
}

// What is wrong with a value the key cannot take, or nothing.
std::string valueFault(std::string_view key, std::string_view value) {
    const std::string quoted = "\"" + std::string(key) + "\"";
    if (value.empty() && among(nonEmptySettingKeys, key)) {
        return quoted + " is empty; the pictures, the window and the release are named from it";
    }
    // An empty colour is no fault: textInks puts the default in its place.
    if (colourKey(key) && !value.empty() && !colourValue(value)) {
        return quoted + " is \"" + std::string(value) +
               "\"; a colour is written #rrggbb, as #f51029";
    }
    if (key == "party" && value.size() > partyNameColumns) {
        return quoted + " is " + std::to_string(value.size()) + " characters long; at most " +
               std::to_string(partyNameColumns) + ", as the release's files are named from it";
    }
    if (key == "other credit" && value.size() > otherCreditColumns) {
        return quoted + " is " + std::to_string(value.size()) + " characters long; at most " +
               std::to_string(otherCreditColumns) + " keep it one line of the credits";
    }
    return {};
}

}  // namespace

// The reference points into the map, or to one static empty string for a key not there, so it must
// not outlive the settings.
const std::string& Settings::operator[](std::string_view key) const {
    static const std::string none;
    const auto found = values.find(key);
    return found == values.end() ? none : found->second;
}

bool Settings::given(std::string_view key) const {
    return !(*this)[key].empty();
}

std::optional<Settings> readSettings(const std::filesystem::path& file, std::string& error) {
    const std::string name = file.string();
    // The string in read owns the bytes; text, line and value below are only views into it, so
    // what is kept must be copied into the map.
    const auto read = readSource(file, maxSettingsBytes, error);
    if (!read) {
        return std::nullopt;
    }
    // A byte-order mark, which some editors put first, is no part of the first line.
    std::string_view text = *read;
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }

    Settings settings;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a final newline find gives npos, and min turns that into the end of the text;
        // start then passes the end and the loop stops.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        const auto where = name + ":" + std::to_string(lineNumber) + ": ";
        // Only a "#" at the start of a line makes a comment, so "ink = #f51029" keeps its colour.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first "=" splits the line; later ones belong to the value, as in a web address with
        // a query.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            error = where + "expected \"key = value\"";
            return std::nullopt;
        }
        const std::string key{trim(line.substr(0, equals))};
        std::string_view value = trim(line.substr(equals + 1));
        // Checked before the other key faults: an unknown key may hold any byte and goes through
        // shown, while the messages below can print a known one as it is.
        if (!knownKey(key)) {
            error = where + "unknown setting \"" + shown(key) + "\"";
            return std::nullopt;
        }
        if (settings.values.count(key) != 0) {
            error = where + "\"" + key + "\" is given twice";
            return std::nullopt;
        }
        if (!value.empty() && value.front() == '"') {
            // A lone quote is both first and last character, so the length is tested too. Quotes
            // further inside the value are kept.
            if (value.size() < 2 || value.back() != '"') {
                error = where + "the quoted value of \"" + key + "\" has no closing quote";
                return std::nullopt;
            }
            value = value.substr(1, value.size() - 2);
        }
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte > 0x7E) {
                error = where + "\"" + key + "\" holds a character outside plain ASCII";
                return std::nullopt;
            }
        }
        // Runs after the quotes are gone, so "" counts as empty, and after the ASCII check, so the
        // lengths compared are characters as well as bytes.
        if (const std::string fault = valueFault(key, value); !fault.empty()) {
            error = where + fault;
            return std::nullopt;
        }
        settings.values.emplace(key, std::string(value));
    }
    // Only presence is tested here: "with =" passes, a file without that line does not.
    for (const std::string_view key : settingKeys) {
        if (settings.values.count(key) == 0) {
            error = name + ": the setting \"" + std::string(key) + "\" is missing";
            return std::nullopt;
        }
    }
    return settings;
}

// A gap is only noted, and written as one "-" when a later letter or digit follows, so none starts
// or ends the stem: " Kvz -- IV!" gives "kvz-iv". A name with no ASCII letter or digit gives
// "party".
std::string fileStem(std::string_view partyName) {
    std::string stem;
    bool gap = false;
    for (const char c : partyName) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        const bool capital = c >= 'A' && c <= 'Z';
        if (letter || capital) {
            if (gap && !stem.empty()) {
                stem += '-';
            }
            gap = false;
            stem += capital ? static_cast<char>(c - 'A' + 'a') : c;
        } else {
            gap = true;
        }
    }
    return stem.empty() ? "party" : stem;
}

TextInks textInks(const Settings& settings) {
    return {colourValue(settings["ink"]).value_or(archive::defaultInk),
            colourValue(settings["highlight"]).value_or(archive::defaultHighlight)};
}

}  // namespace party
