// The release's two texts, made from the party's folder: the .nfo that tells a visitor what
// the invitation is for, how to run it and who made what, and the file_id.diz that demo
// archives list.
#pragma once

#include <string>

#include "tools/makerelease/folder.h"

namespace release {

// Both texts are plain 7-bit ASCII, lines ended by "\n"; the .nfo is nfoColumns wide.
inline constexpr int dizColumns = 45;
inline constexpr int dizLines = 10;

// A title drawn in text characters from the party's name, the party, its dates and place,
// its organisers and the organisers' own lines, how to run the intro, what it needs and the
// credits; values too long for a line wrap at word breaks.
// windowsProgram: the release holds invitation.exe beside the Linux program; webPage: it holds
// the self-contained page too.
std::string makeNfo(const Folder& folder, bool windowsProgram = false, bool webPage = false);

// The same in brief, its last line naming what the release holds; what does not fit the ten
// lines is left off from the end of the rest.
std::string makeFileIdDiz(const Folder& folder, bool windowsProgram = false, bool webPage = false);

}  // namespace release
