// The release's two texts, made from the party's folder: the .nfo that tells a visitor what
// the invitation is for, how to run it and who made what, and the file_id.diz that demo
// archives list.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/party/settings.h"

namespace release {

// Both texts are plain 7-bit ASCII, lines ended by "\n".
inline constexpr int nfoColumns = 80;
inline constexpr int dizColumns = 45;
inline constexpr int dizLines = 10;
// release.txt: lines of the organisers' own, set in the .nfo as they stand, two columns in.
inline constexpr int ownLineColumns = nfoColumns - 3;
inline constexpr int mostOwnLines = 60;

// What the texts are made from: the settings and what the folder supplies in place of what
// the intro's tools would make.
struct Folder {
    party::Settings settings;
    std::vector<std::string> ownPictures;  // "title", "closing", "background", "floor"
    bool ownModule = false;                // module.xm rather than song.txt
    std::vector<std::string> ownLines;     // release.txt, line by line
};

// Reads the folder that holds settings. On a fault, returns nothing and sets error to one
// line naming the file (and line).
std::optional<Folder> readFolder(const std::filesystem::path& settings, std::string& error);

// A title drawn in text characters from the party's name, the party, its dates and place,
// its organisers and the organisers' own lines, how to run the intro, what it needs and the
// credits; values too long for a line wrap at word breaks.
// windowsProgram: the release holds invitation.exe beside the Linux program; webPage: it holds
// the self-contained page too.
std::string makeNfo(const Folder& folder, bool windowsProgram = false, bool webPage = false);

// The same in brief; what does not fit the ten lines is left off from the end.
std::string makeFileIdDiz(const Folder& folder);

}  // namespace release
