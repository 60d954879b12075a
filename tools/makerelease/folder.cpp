/*
 * Gathers what the release's texts are made from: the settings, then which pictures and module lie
 * beside them, then the checked lines of release.txt. A fault in the settings or in release.txt
 * ends the read with no folder and an error, while an absent release.txt just leaves its lines
 * empty.
 */
#include "tools/makerelease/folder.h"

#include <algorithm>

#include "tools/party/files.h"

namespace release {

std::optional<Folder> readFolder(const std::filesystem::path& settingsPath, std::string& error) {
    auto settings = party::readSettings(settingsPath, error);
    if (!settings) {
        return std::nullopt;
    }
    Folder folder{std::move(*settings), {}, false, {}};
    const std::filesystem::path where = settingsPath.parent_path();
    std::error_code code;
    const auto holds = [&](const std::string& file) {
        // Looks at the entry itself without following a link, so a link counts as held even when
        // its target is gone. The error code keeps a failed lookup from throwing; it then counts
        // as not held.
        return std::filesystem::exists(std::filesystem::symlink_status(where / file, code));
    };
    for (const std::string_view picture : pictureNames) {
        if (holds(std::string(picture) + ".png")) {
            folder.ownPictures.emplace_back(picture);
        }
    }
    folder.ownModule = holds("module.xm");
    if (!holds("release.txt")) {
        return folder;
    }
    const std::filesystem::path own = where / "release.txt";
    const auto text = party::readSource(own, 64 * 1024, error);
    if (!text) {
        return std::nullopt;
    }
    int number = 0;
    for (std::size_t start = 0; start < text->size();) {
        // A last line without a newline ends at the text's size; a final newline starts no further
        // line.
        const std::size_t end = std::min(text->find('\n', start), text->size());
        std::string line = text->substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string at = own.string() + ":" + std::to_string(number) + ": ";
        // For a line of spaces alone the search gives npos, and npos + 1 wraps to 0, so the whole
        // line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte > 0x7E) {
                error = at +
                        "holds a character outside plain printable ASCII (a tab, a carriage "
                        "return or a letter with an accent)";
                return std::nullopt;
            }
        }
        // Measured after trailing spaces are gone: 77 characters plus the two-column indent make
        // 79, the width the .nfo is wrapped to.
        if (static_cast<int>(line.size()) > ownLineColumns) {
            error = at + std::to_string(line.size()) + " characters; a line holds at most " +
                    std::to_string(ownLineColumns);
            return std::nullopt;
        }
        folder.ownLines.push_back(std::move(line));
    }
    // Trailing blank lines go before the count, so they don't use up the limit; blank lines
    // between others stay and count.
    while (!folder.ownLines.empty() && folder.ownLines.back().empty()) {
        folder.ownLines.pop_back();
    }
    if (static_cast<int>(folder.ownLines.size()) > mostOwnLines) {
        error = own.string() + ": " + std::to_string(folder.ownLines.size()) +
                " lines; the .nfo takes at most " + std::to_string(mostOwnLines);
        return std::nullopt;
    }
    return folder;
}

}  // namespace release
