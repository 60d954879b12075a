/*
 * Works out whom the release's texts credit for each part and which parts the intro's tools made,
 * from the settings and the record of what the folder supplied. The credits and the "made by the
 * tools" line both take the unsupplied pictures from one helper, so they agree on them. Nothing is
 * kept between calls.
 */
#include "tools/makerelease/credits.h"

#include <algorithm>
#include <string_view>

namespace release {

namespace {

// Letters and digits only, in lower case: "BitFest 2027" and "bitfest  2027" are one name.
std::string plain(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            // Other bytes, spaces and punctuation among them, are dropped, so a name without an
            // ASCII letter or digit comes out empty.
            out += c;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// "a, b and c"
std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The first item gets no separator, so a single item stands alone and two give "a and b"
        // without a comma.
        out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return out;
}

bool supplied(const Folder& folder, std::string_view picture) {
    return std::find(folder.ownPictures.begin(), folder.ownPictures.end(), picture) !=
           folder.ownPictures.end();
}

std::vector<std::string> picturesMadeHere(const Folder& folder) {
    std::vector<std::string> made;
    for (const std::string_view picture : pictureNames) {
        if (!supplied(folder, picture)) {
            made.emplace_back(picture);
        }
    }
    return made;
}

constexpr std::string_view introsTools = "the invitation intro's own tools";

}  // namespace

std::string organisers(const party::Settings& settings) {
    return settings["with"].empty() ? settings["makers"]
                                    : settings["makers"] + " together with " + settings["with"];
}

std::string fullNameBeyond(const party::Settings& settings) {
    const std::string& full = settings["full name"];
    // With the party "BitFest", a full name "BITFEST!" adds nothing and gives an empty string;
    // "BitFest 2027" differs by its digits and is returned as written.
    return plain(full).empty() || plain(full) == plain(settings["party"]) ? std::string() : full;
}

std::vector<std::pair<std::string, std::string>> credits(const Folder& folder) {
    const party::Settings& s = folder.settings;
    // A role given in the settings replaces the default whole; the default is built either way.
    const auto role = [&](const char* key, std::string made) {
        return std::pair<std::string, std::string>(key, s.given(key) ? s[key] : std::move(made));
    };
    std::string pictures;
    const std::vector<std::string> madeHere = picturesMadeHere(folder);
    if (madeHere.empty()) {
        pictures = s["makers"];
    } else if (folder.ownPictures.empty()) {
        pictures = std::string(introsTools) + ", from the settings";
    } else {
        // With title and floor supplied, the makers are followed by "(title and floor)" and the
        // tools by "(closing and background)".
        pictures = s["makers"] + " (" + listed(folder.ownPictures) + "); " +
                   std::string(introsTools) + " (" + listed(madeHere) + ")";
    }
    std::vector<std::pair<std::string, std::string>> out = {
        role("code", "the invitation intro"),
        role("pictures", pictures),
        role("music", folder.ownModule ? s["makers"]
                                       : std::string(introsTools) + ", from the folder's song.txt"),
        role("font", std::string(introsTools) + ", from the folder's font.txt"),
        role("text", s["makers"]),
    };
    return out;
}

std::string madeByTheTools(const Folder& folder) {
    std::vector<std::string> made;
    for (const std::string& picture : picturesMadeHere(folder)) {
        made.push_back(picture == "floor" ? "the floor" : "the " + picture + " picture");
    }
    // Added unconditionally, so the list is never empty.
    made.emplace_back("the font");
    if (!folder.ownModule) {
        made.emplace_back("the music");
    }
    return listed(made);
}

}  // namespace release
