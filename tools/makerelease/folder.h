// What the release's texts are made from: the party's settings, which of its own files the
// folder holds in place of what the intro's tools would make, and the lines of release.txt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/party/settings.h"

namespace release {

// The .nfo's width; release.txt's lines are set in it two columns in.
inline constexpr int nfoColumns = 80;
// release.txt: lines of the organisers' own, set in the .nfo as they stand, two columns in.
inline constexpr int ownLineColumns = nfoColumns - 3;
inline constexpr int mostOwnLines = 60;

// The pictures a folder may hold as <name>.png in place of the painted ones.
inline constexpr std::string_view pictureNames[] = {"title", "closing", "background", "floor"};

struct Folder {
    party::Settings settings;
    std::vector<std::string> ownPictures;  // among pictureNames, in their order
    bool ownModule = false;                // module.xm rather than song.txt
    std::vector<std::string> ownLines;     // release.txt, line by line
};

// Reads the folder that holds settings. On a fault, returns nothing and sets error to one
// line naming the file (and line).
std::optional<Folder> readFolder(const std::filesystem::path& settings, std::string& error);

}  // namespace release
