// The .nfo's title: the party's name drawn in text characters, a letter five rows high.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace release {

// Whether the title's letters draw any character of the name (a space draws nothing).
bool drawable(std::string_view name);

// The name in the title's letters, each stroke two columns wide so it reads as a logo, a
// line of letters per line of words, centred in width columns, an empty row after each.
std::vector<std::string> drawTitle(std::string_view name, int width);

}  // namespace release
