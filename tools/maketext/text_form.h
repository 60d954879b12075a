// The form of the invitation text: what the scene's text renderer and pages can show, checked
// before the text is built into the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace textform {

inline constexpr int shortestLine = 32;
inline constexpr int longestLine = 36;
inline constexpr int exitHintLine = 13;  // counted from 0, the last line of the first page
inline constexpr std::string_view exitHint = "press escape to exit";

struct Problem {
    int line;  // counted from 1, as editors count
    std::string what;
};

// Every way the text breaks the form, in line order; empty when it has the form.
std::vector<Problem> checkText(std::string_view text);

// The C++ source of invitationText for a text that has the form.
std::string generateSource(std::string_view text);

}  // namespace textform
