#include "tools/party/settings.h"

#include "tools/party/files.h"

#include <algorithm>
#include <iterator>

namespace party {

namespace {

// Far above any real settings file; keeps a wrong file (a picture, a device) from being
// read whole.
constexpr std::uintmax_t maxSettingsBytes = 64 * 1024;

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool knownKey(std::string_view key) {
    return std::find(std::begin(settingKeys), std::end(settingKeys), key) != std::end(settingKeys);
}

}  // namespace

const std::string& Settings::operator[](std::string_view key) const {
    static const std::string none;
    const auto found = values.find(key);
    return found == values.end() ? none : found->second;
}

std::optional<Settings> readSettings(const std::filesystem::path& file, std::string& error) {
    const std::string name = file.string();
    const auto read = readSource(file, maxSettingsBytes, error);
    if (!read) {
        return std::nullopt;
    }
    const std::string& text = *read;

    Settings settings;
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        const auto where = name + ":" + std::to_string(lineNumber) + ": ";
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            error = where + "expected \"key = value\"";
            return std::nullopt;
        }
        const std::string key{trim(line.substr(0, equals))};
        std::string_view value = trim(line.substr(equals + 1));
        if (!knownKey(key)) {
            error = where + "unknown setting \"" + key + "\"";
            return std::nullopt;
        }
        if (settings.values.count(key) != 0) {
            error = where + "\"" + key + "\" is given twice";
            return std::nullopt;
        }
        if (!value.empty() && value.front() == '"') {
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
        settings.values.emplace(key, std::string(value));
    }
    for (const std::string_view key : settingKeys) {
        if (settings.values.count(key) == 0) {
            error = name + ": the setting \"" + std::string(key) + "\" is missing";
            return std::nullopt;
        }
    }
    return settings;
}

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

}  // namespace party
