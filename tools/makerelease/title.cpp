/*
 * Turns a name into rows of '#' art. The name is first broken into lines by wrap, which measures
 * each character through drawnLetters as its glyph is wide; drawTitle then draws every line row by
 * row out of the same glyph table. Measuring and drawing both go through glyphOf, so the widths
 * used for wrapping and centring match what is drawn. drawable answers from the same lookup
 * whether a name would leave any mark.
 */
#include "tools/makerelease/title.h"

#include <algorithm>
#include <array>
#include <map>

#include "tools/makerelease/wrap.h"

namespace release {

namespace {

// Every glyph has this many rows, and all rows of one glyph are equally long, since drawnAdvance
// takes the width from the first row alone.
constexpr int glyphRows = 5;
using Glyph = std::array<std::string_view, glyphRows>;

// The title's letters, drawn for it; a character without a glyph is drawn as a space.
const std::map<char, Glyph> titleGlyphs = {
    {'a', {" ### ", "#   #", "#####", "#   #", "#   #"}},
    {'b', {"#### ", "#   #", "#### ", "#   #", "#### "}},
    {'c', {" ####", "#    ", "#    ", "#    ", " ####"}},
    {'d', {"#### ", "#   #", "#   #", "#   #", "#### "}},
    {'e', {"#####", "#    ", "#### ", "#    ", "#####"}},
    {'f', {"#####", "#    ", "#### ", "#    ", "#    "}},
    {'g', {" ####", "#    ", "#  ##", "#   #", " ####"}},
    {'h', {"#   #", "#   #", "#####", "#   #", "#   #"}},
    {'i', {"###", " # ", " # ", " # ", "###"}},
    {'j', {"  ###", "   # ", "   # ", "#  # ", " ##  "}},
    {'k', {"#   #", "#  # ", "###  ", "#  # ", "#   #"}},
    {'l', {"#    ", "#    ", "#    ", "#    ", "#####"}},
    {'m', {"#   #", "## ##", "# # #", "#   #", "#   #"}},
    {'n', {"#   #", "##  #", "# # #", "#  ##", "#   #"}},
    {'o', {" ### ", "#   #", "#   #", "#   #", " ### "}},
    {'p', {"#### ", "#   #", "#### ", "#    ", "#    "}},
    {'q', {" ### ", "#   #", "# # #", "#  # ", " ## #"}},
    {'r', {"#### ", "#   #", "#### ", "#  # ", "#   #"}},
    {'s', {" ####", "#    ", " ### ", "    #", "#### "}},
    {'t', {"#####", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'u', {"#   #", "#   #", "#   #", "#   #", " ### "}},
    {'v', {"#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'w', {"#   #", "#   #", "# # #", "## ##", "#   #"}},
    {'x', {"#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'y', {"#   #", " # # ", "  #  ", "  #  ", "  #  "}},
    {'z', {"#####", "   # ", "  #  ", " #   ", "#####"}},
    {'0', {" ### ", "#  ##", "# # #", "##  #", " ### "}},
    {'1', {" # ", "## ", " # ", " # ", "###"}},
    {'2', {" ### ", "#   #", "  ## ", " #   ", "#####"}},
    {'3', {"#### ", "    #", " ### ", "    #", "#### "}},
    {'4', {"#  # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "#### "}},
    {'6', {" ### ", "#    ", "#### ", "#   #", " ### "}},
    {'7', {"#####", "   # ", "  #  ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", " ### ", "#   #", " ### "}},
    {'9', {" ### ", "#   #", " ####", "    #", " ### "}},
    {'!', {"#", "#", "#", " ", "#"}},
    {'-', {"    ", "    ", "####", "    ", "    "}},
    {'.', {" ", " ", " ", " ", "#"}},
    {'\'', {"#", "#", " ", " ", " "}},
    {'&', {" ##  ", "#  # ", " ## #", "#  # ", " ## #"}},
    {' ', {"   ", "   ", "   ", "   ", "   "}},
};

const Glyph& glyphOf(char c) {
    // Only ASCII capitals are folded. A byte of a UTF-8 letter finds no glyph, so an accented
    // letter of two bytes is drawn as two spaces.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const auto found = titleGlyphs.find(lower);
    // The fallback is a reference to the space's own entry, not a copy; drawable compares
    // addresses and depends on that.
    return found == titleGlyphs.end() ? titleGlyphs.at(' ') : found->second;
}

// Columns of text drawn in the title's letters: two a stroke, a gap of two between letters.
int drawnAdvance(char c) {
    // An 'i' is 3 strokes wide and advances 2 * 3 + 2 = 8 columns, an 'a' of 5 strokes 12.
    return 2 * static_cast<int>(glyphOf(c)[0].size()) + 2;
}
// The gap must stay equal to the 2 added in drawnAdvance and to the two spaces drawTitle puts
// after each letter.
constexpr Measure drawnLetters{drawnAdvance, 2};

int drawnWidth(std::string_view text) {
    int width = 0;
    for (const char c : text) {
        width += drawnAdvance(c);
    }
    // "ai" takes 12 + 8 - 2 = 18 columns; an empty text would come to -2 and is held at 0.
    return std::max(width - drawnLetters.gap, 0);
}

}  // namespace

bool drawable(std::string_view name) {
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return c != ' ' && &glyphOf(c) != &titleGlyphs.at(' '); });
}

std::vector<std::string> drawTitle(std::string_view name, int width) {
    std::vector<std::string> drawn;
    for (const std::string& words : wrap(name, width, drawnLetters)) {
        // For "ai" in 40 columns the margin is (40 - 18) / 2 = 11; an odd column left over falls
        // on the right.
        const std::string margin(static_cast<std::size_t>((width - drawnWidth(words)) / 2), ' ');
        for (int row = 0; row < glyphRows; ++row) {
            std::string line = margin;
            for (const char c : words) {
                for (const char stroke : glyphOf(c)[row]) {
                    line += stroke == '#' ? "##" : "  ";
                }
                line += "  ";
            }
            // Drops the last letter's gap and any blank strokes at the end. For a row with no
            // stroke at all the search gives npos, and npos + 1 wraps to 0, so the whole row is
            // emptied, margin included.
            line.erase(line.find_last_not_of(' ') + 1);
            drawn.push_back(line);
        }
        drawn.emplace_back();
    }
    return drawn;
}

}  // namespace release
