// A party's settings: the one plain file in an invitation's folder that names the party, its
// makers, its dates and place and the window title. The picture painter, the title the intro
// shows and the release's texts all read it through here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace party {

// The keys a settings file may hold; any other key is refused, so a typo is never silent.
inline constexpr std::string_view settingKeys[] = {
    "party",      // the party's short name as the pictures show it: "kvz iv"
    "full name",  // what the short name stands for
    "makers",     // who invites, as the pictures show it
    "with",       // who invites with them (may be empty)
    "dates",      // as they appear on the pictures and in the release texts
    "place",      // the venue and town, likewise
    "title",      // the window title, exactly (quote it to keep leading spaces)
    "credit",     // the author the picture files name in their own metadata
};

// Keys a settings file may leave out; each has a default that holds for any folder.
inline constexpr std::string_view optionalSettingKeys[] = {
    "code",          // who made each part, for the release's credits
    "pictures",      //
    "music",         //
    "font",          //
    "text",          //
    "other credit",  // one more credit of the organisers' own: "3d models: someone"
    "web",           // the party's web address, for the release's texts
    "contact",       // how to reach the organisers, likewise
    "ink",           // the text's colour, #rrggbb
    "highlight",     // the colour of its highlighted runs, #rrggbb
};

// Keys that may not be empty: the pictures, the window and the release are named from them.
inline constexpr std::string_view nonEmptySettingKeys[] = {"party", "makers"};
// At most this many characters in "other credit", so it stays one line of the credits.
inline constexpr std::size_t otherCreditColumns = 60;
// At most this many characters in "party": the release's files and the page are named from
// it, and a name of any system holds 255 bytes at most.
inline constexpr std::size_t partyNameColumns = 64;

struct Settings {
    std::map<std::string, std::string, std::less<>> values;
    // The value of a key the file gave; empty when it gave none.
    const std::string& operator[](std::string_view key) const;
    // Whether the file gave the key a value that is not empty.
    bool given(std::string_view key) const;
};

// Reads "key = value" lines; blank lines and lines starting with "#" are skipped. A value in
// double quotes keeps its spaces. Every key of settingKeys must be given once, those of
// optionalSettingKeys at most once; colours are #rrggbb. On a fault, returns nothing and sets
// error to one line: "file:line: what is wrong".
std::optional<Settings> readSettings(const std::filesystem::path& file, std::string& error);

// The party's name as it goes into file names: lower case letters and digits, other runs as
// one "-" ("kvz iv" gives "kvz-iv").
std::string fileStem(std::string_view partyName);

// The text's two inks as 0x00RRGGBB: the settings' "ink" and "highlight", or the intro's own.
struct TextInks {
    std::uint32_t ink;
    std::uint32_t highlight;
};
TextInks textInks(const Settings& settings);

}  // namespace party
