// The release's two texts, made from the party's settings: the .nfo that tells a visitor what
// the invitation is for and how to run it, and the file_id.diz that demo archives list.
#pragma once

#include <string>

#include "tools/party/settings.h"

namespace release {

// Both texts are plain 7-bit ASCII, lines ended by "\n".
inline constexpr int nfoColumns = 80;
inline constexpr int dizColumns = 45;
inline constexpr int dizLines = 10;

// A title drawn in text characters from the party's name, the party, its dates and place,
// the makers, how to run the intro, what it needs and the credits; values too long for a line
// wrap at word breaks.
std::string makeNfo(const party::Settings& settings);

// The same in brief; what does not fit the ten lines is left off from the end.
std::string makeFileIdDiz(const party::Settings& settings);

}  // namespace release
