#include "tools/maketext/text_form.h"

#include <cstdio>

#include "scene/scene.h"

namespace textform {

namespace {

// The characters the font can show, plus the two that switch the ink.
bool allowed(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view(" @!#)-./:[]").find(c) != std::string_view::npos;
}

std::string describe(char c) {
    char text[32];
    if (c >= 0x21 && c <= 0x7E) {
        std::snprintf(text, sizeof text, "'%c'", c);
    } else {
        std::snprintf(text, sizeof text, "byte 0x%02X", static_cast<unsigned char>(c));
    }
    return text;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

std::string_view trimmed(std::string_view line) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

void checkLine(std::string_view line, int index, std::vector<Problem>& problems) {
    const int number = index + 1;
    const auto report = [&](std::string what) { problems.push_back({number, std::move(what)}); };
    const int length = static_cast<int>(line.size());
    if (length < shortestLine || length > longestLine) {
        report(std::to_string(length) + " characters; a line holds " +
               std::to_string(shortestLine) + " to " + std::to_string(longestLine));
    }
    // Depth is counted through a nested run, so its own ']' is not reported a second time.
    int depth = 0;
    int openedAt = 0;
    for (int i = 0; i < length; ++i) {
        const char c = line[i];
        const std::string column = " at column " + std::to_string(i + 1);
        if (!allowed(c)) {
            report(describe(c) + column + " is not a character the font shows");
        } else if (c == '[') {
            if (depth == 0) {
                openedAt = i + 1;
            } else {
                report("'['" + column + " opens a highlight inside the one opened at column " +
                       std::to_string(openedAt));
            }
            ++depth;
        } else if (c == ']') {
            if (depth == 0) {
                report("']'" + column + " closes no highlight");
            } else {
                --depth;
            }
        }
    }
    if (depth != 0) {
        report("the highlight opened at column " + std::to_string(openedAt) +
               " is not closed on its line");
    }
    if (index == exitHintLine && trimmed(line) != exitHint) {
        report("the last line of the first page must read \"" + std::string(exitHint) + "\"");
    }
}

}  // namespace

std::vector<Problem> checkText(std::string_view text) {
    const auto lines = splitLines(text);
    std::vector<Problem> problems;
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count && i < textLineCount; ++i) {
        checkLine(lines[i], i, problems);
    }
    if (count < textLineCount) {
        problems.push_back({count + 1, "the text ends after " + std::to_string(count) +
                                           " lines; it needs " + std::to_string(textLineCount)});
    } else if (count > textLineCount) {
        problems.push_back({textLineCount + 1, std::to_string(count) + " lines; the text holds " +
                                                   std::to_string(textLineCount)});
    }
    return problems;
}

std::string generateSource(std::string_view text) {
    std::string source =
        "// Made at build time from invitation.txt; edit that file instead.\n"
        "#include \"scene/scene.h\"\n\n"
        "const char invitationText[textLineCount][textSlotBytes] = {\n";
    // Every character the form allows stands for itself in a string literal; the rest of
    // each slot is zero.
    for (const auto line : splitLines(text)) {
        source += "    \"";
        source += line;
        source += "$\",\n";
    }
    source += "};\n";
    return source;
}

}  // namespace textform
