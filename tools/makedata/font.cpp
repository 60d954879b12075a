/*
 * Turns a text drawing of a font into glyph bitmaps, then into the byte strip stored in the
 * archive. The parser reads line by line and is either inside a glyph, taking rows, or between
 * glyphs, taking headings, blank lines and ';' comments. It accepts a font only if each character
 * of archive::glyphCharacters is drawn, and the strip writer relies on that when it dereferences
 * lookups unchecked.
 */
#include <stdexcept>

#include "assets/archive_format.h"
#include "makedata.h"

namespace makedata {

namespace {

std::runtime_error fault(const std::string& source, int line, const std::string& what) {
    return std::runtime_error(source + ":" + std::to_string(line) + ": " + what);
}

}  // namespace

const Glyph* Font::find(char c) const {
    // Through unsigned char, a byte such as 0xE9 becomes 233 and fails the range test instead of
    // giving a negative index where char is signed.
    const auto index = static_cast<unsigned char>(c);
    return index < 128 && defined[index] ? &glyphs[index] : nullptr;
}

Font parseFont(std::string_view text, const std::string& source) {
    Font font;
    int lineNumber = 0;
    int glyphLine = 0;
    int row = glyphRows;  // no glyph open
    unsigned char current = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Tested before blanks and comments, so neither may stand between a glyph's rows.
        if (row < glyphRows) {
            if (line.size() != glyphColumns ||
                line.find_first_not_of("#.") != std::string_view::npos) {
                throw fault(source, lineNumber, "a glyph row is 12 characters of '#' or '.'");
            }
            for (int column = 0; column < glyphColumns; ++column) {
                font.glyphs[current][row][column] = line[column] == '#';
            }
            ++row;
            continue;
        }
        if (line.empty() || line[0] == ';') {
            continue;
        }
        if (line.size() != 7 || line.substr(0, 6) != "glyph ") {
            throw fault(source, lineNumber, "expected \"glyph C\" with one character C");
        }
        current = static_cast<unsigned char>(line[6]);
        // The range test comes first because defined has only 128 entries.
        if (current >= 128 || font.defined[current]) {
            throw fault(source, lineNumber, "glyph drawn twice or not ASCII");
        }
        font.defined[current] = true;
        glyphLine = lineNumber;
        row = 0;
    }
    if (row < glyphRows) {
        // Names the heading's line, since the text ended before the glyph did.
        throw fault(source, glyphLine, "glyph has fewer than 9 rows");
    }
    for (const char c : archive::glyphCharacters) {
        if (!font.find(c)) {
            throw fault(source, lineNumber, std::string("no glyph for '") + c + "'");
        }
    }
    return font;
}

std::vector<std::uint8_t> fontStripBytes(const Font& font) {
    std::vector<std::uint8_t> strip(archive::fontBytes, 0);
    for (int cell = 0; cell < archive::fontCells; ++cell) {
        const Glyph& glyph = *font.find(archive::glyphCharacters[cell]);
        for (int row = 0; row < glyphRows; ++row) {
            for (int column = 0; column < glyphColumns; ++column) {
                if (glyph[row][column]) {
                    // Cell 2, row 1, column 5 lands at fontWidth + 2 * 13 + 5; each cell's 13th
                    // column stays 0.
                    strip[row * archive::fontWidth + cell * cellColumns + column] = 0xFF;
                }
            }
        }
    }
    return strip;
}

}  // namespace makedata
