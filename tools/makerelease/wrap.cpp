/*
 * Breaks text at spaces and packs the words into lines, taking each character's width from the
 * caller's Measure. A single pass carries two running sums, the line's advance and the current
 * word's, and compares them with the width after taking off one gap. The lines returned are
 * copies, so they outlive the text.
 */
#include "tools/makerelease/wrap.h"

#include <algorithm>

namespace release {

namespace {

long long advanceOf(std::string_view text, Measure measure) {
    long long sum = 0;
    for (const char c : text) {
        sum += measure.advance(c);
    }
    return sum;
}

int oneColumn(char) {
    return 1;
}

}  // namespace

std::vector<std::string> wrap(std::string_view text, int width, Measure measure) {
    // Widths are kept as sums of advances, so a line's width grows by each word's and no
    // prefix is measured twice.
    const auto fits = [&](long long advance) { return advance - measure.gap <= width; };
    std::vector<std::string> lines;
    std::string line;
    long long lineAdvance = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // Without a further space find gives npos, which min turns into the end of the text; start
        // then passes the end and the loop stops.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        std::string_view word = text.substr(start, end - start);
        start = end + 1;
        // Leading, trailing and repeated spaces give empty words, so they leave no trace in the
        // lines.
        if (word.empty()) {
            continue;
        }
        long long wordAdvance = advanceOf(word, measure);
        // In 4 plain columns "ab abcdefghij" gives "ab", "abcd" and "efgh", and "ij" stays in word
        // to start the next line.
        while (!fits(wordAdvance)) {
            // The longest start of the word, short of all of it, that fits; one character at
            // least.
            std::size_t cut = 0;
            long long cutAdvance = 0;
            while (cut + 1 < word.size() && fits(cutAdvance + measure.advance(word[cut]))) {
                cutAdvance += measure.advance(word[cut]);
                ++cut;
            }
            // Even a character wider than the line is taken, or the loop would never shorten the
            // word.
            if (cut == 0) {
                cutAdvance = measure.advance(word[0]);
                cut = 1;
            }
            // What was gathered before the long word goes out first, to keep the order of the
            // text.
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
            }
            lines.emplace_back(word.substr(0, cut));
            word.remove_prefix(cut);
            wordAdvance -= cutAdvance;
        }
        if (line.empty()) {
            // lineAdvance is stale after a cut, but an empty line always sets it anew here.
            line = word;
            lineAdvance = wordAdvance;
        } else if (const long long joined = lineAdvance + measure.advance(' ') + wordAdvance;
                   fits(joined)) {
            // Both sums still include their last gap, so adding them with the space's advance is
            // exact: two words "a" in title letters make 12 + 8 + 12 = 32, or 30 columns once fits
            // takes off the gap.
            line += ' ';
            line += word;
            lineAdvance = joined;
        } else {
            lines.push_back(std::move(line));
            line = word;
            lineAdvance = wordAdvance;
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> wrap(std::string_view text, int width) {
    // Each byte counts as a column, so a two-byte UTF-8 letter counts as two.
    return wrap(text, width, {oneColumn, 0});
}

std::string centred(std::string_view text, int width) {
    // A text wider than the width gets no margin and is returned whole; 3 characters in 10 columns
    // get 7 / 2 = 3 spaces.
    const int margin = std::max((width - static_cast<int>(text.size())) / 2, 0);
    return std::string(static_cast<std::size_t>(margin), ' ') + std::string(text);
}

}  // namespace release
