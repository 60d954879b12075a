// The form of the invitation text: what the scene's text renderer and pages can show, checked
// before the text is built into the program. The rules themselves live in the archive format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textform {

// Far above the longest text the form allows (30 pages of 36-character lines); a wrong file
// is refused before it is read whole.
inline constexpr std::size_t mostTextBytes = 1 << 20;
// Problems told one by one; the rest are only counted, so a file of nonsense answers at once.
inline constexpr std::size_t mostProblemsShown = 30;

struct Problem {
    int line;    // counted from 1, as editors count
    int column;  // counted from 1; 0 when the problem is the whole line or text
    std::string what;
};

struct Check {
    std::vector<Problem> problems;  // in line order, at most mostProblemsShown
    long unshown = 0;               // problems found beyond those
    bool passed() const { return problems.empty(); }
};

// The text's lines as the form counts them: a last line without its newline is still one.
std::vector<std::string_view> splitLines(std::string_view text);

// Every way the text breaks the form.
Check checkText(std::string_view text);

}  // namespace textform
