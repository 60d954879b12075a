// Words packed into lines of a given width, for the release's texts: plain characters a column
// each, or the title's letters, each as wide as its glyph.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace release {

// How wide text is: the sum of its characters' advances less one gap, as the gap after the
// last character takes no room.
struct Measure {
    int (*advance)(char);
    int gap;
};

// Words packed greedily into lines of at most width columns, as measured; a word longer than
// a line is cut. Takes time in proportion to the text, however long its words.
std::vector<std::string> wrap(std::string_view text, int width, Measure measure);
// The same for plain characters, one column each.
std::vector<std::string> wrap(std::string_view text, int width);

// The text with as many spaces before it as centre it in width columns.
std::string centred(std::string_view text, int width);

}  // namespace release
