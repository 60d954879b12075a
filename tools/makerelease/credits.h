// Who made what, as the release's texts say it: the settings' roles where given, otherwise
// what is true of the folder (what it supplies is the organisers', the rest the intro's tools
// made).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/makerelease/folder.h"

namespace release {

// Who invites: the makers, and those in "with" as organisers beside them.
std::string organisers(const party::Settings& settings);

// The full name, when it says more than the short one; empty otherwise.
std::string fullNameBeyond(const party::Settings& settings);

// Each role ("code", "pictures", "music", "font", "text") with who filled it.
std::vector<std::pair<std::string, std::string>> credits(const Folder& folder);

// What the intro's own tools made, listed for the line that says so ("the floor, the font and
// the music"); never a part the folder supplied.
std::string madeByTheTools(const Folder& folder);

}  // namespace release
