#include "tools/maketext/text_form.h"

#include <algorithm>
#include <cstdio>

#include "assets/archive_format.h"

namespace textform {

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

namespace {

using namespace archive;

constexpr int mostLines = mostPages * pageLines;

std::string_view trimmed(std::string_view line) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// A character of several bytes in UTF-8, as editors save text: its code point and length, or
// a length of 0 where the bytes at the start of `rest` are not one well-formed character.
struct Encoded {
    char32_t codePoint = 0;
    std::size_t length = 0;
};

Encoded decodeUtf8(std::string_view rest) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;    // no overlong forms
        high = lead == 0xED ? 0x9F : high;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    }
    if (length == 0 || rest.size() < length || byte(1) < low || byte(1) > high) {
        return {};
    }
    char32_t codePoint = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i > 1 && (byte(i) < 0x80 || byte(i) > 0xBF)) {
            return {};
        }
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    return {codePoint, length};
}

// Whether a message may show the character itself: never the C1 controls nor the marks that
// turn or hide text, which would garble the line the message stands on.
bool showable(char32_t c) {
    return c >= 0xA0 && !(c >= 0x200B && c <= 0x200F) && !(c >= 0x2028 && c <= 0x202E) &&
           !(c >= 0x2060 && c <= 0x206F) && c != 0xFEFF;
}

class Checker {
  public:
    explicit Checker(Check& check) : check_(check) {}

    // True when the problem is to be told; otherwise it is only counted, and the caller
    // spends nothing on words.
    bool tell() {
        if (check_.problems.size() < mostProblemsShown) {
            return true;
        }
        ++check_.unshown;
        return false;
    }
    void add(int line, int column, std::string what) {
        check_.problems.push_back({line, column, std::move(what)});
    }

    void checkCharacter(char c, int line, int column) {
        if (c == ' ' || c == highlightOn || c == highlightOff || glyphCell(c) >= 0) {
            return;
        }
        if (!tell()) {
            return;
        }
        char what[96];
        if (c == '\t') {
            std::snprintf(what, sizeof what, "a tab; lay lines out with spaces");
        } else if (c == '\r') {
            std::snprintf(what, sizeof what,
                          "a carriage return; save the text with plain line ends");
        } else if (c >= 'A' && c <= 'Z') {
            std::snprintf(what, sizeof what, "'%c'; the font has lower case letters only", c);
        } else if (c >= 0x21 && c <= 0x7E) {
            std::snprintf(what, sizeof what, "'%c' is not a character the font shows", c);
        } else {
            std::snprintf(what, sizeof what, "byte 0x%02X is not a character the font shows",
                          static_cast<unsigned char>(c));
        }
        add(line, column, what);
    }

    void checkEncoded(std::string_view bytes, char32_t codePoint, int line, int column) {
        if (!tell()) {
            return;
        }
        char what[96];
        if (showable(codePoint)) {
            std::snprintf(what, sizeof what, "'%.*s' (U+%04X) is not a character the font shows",
                          static_cast<int>(bytes.size()), bytes.data(),
                          static_cast<unsigned>(codePoint));
        } else {
            std::snprintf(what, sizeof what, "U+%04X is not a character the font shows",
                          static_cast<unsigned>(codePoint));
        }
        add(line, column, what);
    }

    void checkLine(std::string_view text, int index) {
        const int line = index + 1;
        // Counted in characters as the organiser typed them; the column, as every column
        // told, is that of the first byte of the first character too many.
        std::size_t characters = 0;
        int firstTooMany = 0;
        for (std::size_t i = 0; i < text.size(); ++characters) {
            if (characters == static_cast<std::size_t>(longestLine)) {
                firstTooMany = static_cast<int>(i + 1);
            }
            i += std::max<std::size_t>(1, decodeUtf8(text.substr(i)).length);
        }
        if (characters > static_cast<std::size_t>(longestLine) && tell()) {
            add(line, firstTooMany,
                std::to_string(characters) + " characters; a line holds at most " +
                    std::to_string(longestLine));
        }
        // Depth is counted through a nested run, so its own ']' is not told a second time.
        int depth = 0;
        int openedAt = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const int column = static_cast<int>(i + 1);
            // A letter such as 'é' is one problem, not one a byte; none of its bytes is a
            // highlight's mark.
            if (const Encoded encoded = decodeUtf8(text.substr(i)); encoded.length > 0) {
                checkEncoded(text.substr(i, encoded.length), encoded.codePoint, line, column);
                i += encoded.length - 1;
                continue;
            }
            checkCharacter(c, line, column);
            if (c == highlightOn) {
                if (depth == 0) {
                    openedAt = column;
                } else if (tell()) {
                    add(line, column,
                        "'[' opens a highlight inside the one opened at column " +
                            std::to_string(openedAt));
                }
                ++depth;
            } else if (c == highlightOff) {
                if (depth == 0) {
                    if (tell()) {
                        add(line, column, "']' closes no highlight");
                    }
                } else {
                    --depth;
                }
            }
        }
        if (depth != 0 && tell()) {
            add(line, openedAt, "the highlight opened here is not closed on its line");
        }
        if (index == exitHintLine && trimmed(text) != exitHint && tell()) {
            add(line, 0,
                "the last line of the first page must read \"" + std::string(exitHint) + "\"");
        }
    }

    void checkLineCount(int count) {
        if (count % pageLines == 0 && count > 0 && count <= mostLines) {
            return;
        }
        if (!tell()) {
            return;
        }
        if (count > mostLines) {
            add(mostLines + 1, 0,
                std::to_string(count) + " lines; the text holds at most " +
                    std::to_string(mostPages) + " pages of " + std::to_string(pageLines) +
                    " lines (" + std::to_string(mostLines) + ")");
            return;
        }
        const int shorter = count / pageLines * pageLines;
        std::string what = "the text ends after " + std::to_string(count) + " lines; pages are " +
                           std::to_string(pageLines) + " lines each, so it needs ";
        what += shorter > 0 ? std::to_string(shorter) + " or " : "";
        what += std::to_string(shorter + pageLines);
        add(count + 1, 0, what);
    }

  private:
    Check& check_;
};

}  // namespace

Check checkText(std::string_view text) {
    Check check;
    Checker checker(check);
    const auto lines = splitLines(text);
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count && i < mostLines; ++i) {
        checker.checkLine(lines[i], i);
    }
    checker.checkLineCount(count);
    return check;
}

}  // namespace textform
