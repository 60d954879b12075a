// The words of song.txt below its statements: lines, numbers, repeats and cells (song_words.h),
// and the notes' names (song.h).
#include "tools/makemodule/song_words.h"

#include <cctype>
#include <sstream>

namespace song_words {

namespace {

// Takes either case and gives -1 for any other character. parseCell() relies on that to refuse bad
// digits and to go on to the effect letters past F.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

}  // namespace

std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream stream(text);
    std::string raw;
    int number = 0;
    while (std::getline(stream, raw)) {
        ++number;
        // A comment starts at a '#' that begins a word; the '#' of C#4 is part of a note.
        for (std::size_t at = 0; at < raw.size(); ++at) {
            if (raw[at] == '#' && (at == 0 || raw[at - 1] == ' ' || raw[at - 1] == '\t')) {
                raw.erase(at);
                break;
            }
        }
        std::istringstream words(raw);
        // Indentation is read after the comment is gone, so raw may be empty and is tested first.
        // An indented comment keeps its leading spaces but yields no words; it is dropped below,
        // yet number has counted it, so later lines keep their place in the file.
        Line line{number, !raw.empty() && (raw[0] == ' ' || raw[0] == '\t'), {}};
        for (std::string word; words >> word;) {
            line.words.push_back(word);
        }
        if (!line.words.empty()) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

bool parseInt(const std::string& word, int& value) {
    if (word.empty()) {
        return false;
    }
    // stoi stops at the first character it cannot use: "12x" gives 12 with used at 2, and
    // comparing used with the length turns the word down, though value has then changed. With no
    // digits, or a number too large for an int, it throws instead.
    std::size_t used = 0;
    try {
        value = std::stoi(word, &used);
    } catch (...) {
        return false;
    }
    return used == word.size();
}

// Each call handles one depth of groups. "(" recurses into a fresh vector, and the closing word
// ends that call; at is shared, so the outer call goes on where the group stopped. "( C-4 .*2 )*2"
// becomes C-4 . . C-4 . . , six words.
bool expandRepeats(const std::vector<std::string>& words, std::size_t& at,
                   std::vector<std::string>& out, int depth, std::string& error) {
    const std::size_t room = maxRows;
    auto tooLong = [&error] {
        error = "a track longer than " + std::to_string(maxRows) + " rows";
        return false;
    };
    while (at < words.size()) {
        const std::string& word = words[at++];
        if (word == "(") {
            if (depth == maxGroupDepth) {
                error = "groups nested more than " + std::to_string(maxGroupDepth) + " deep";
                return false;
            }
            std::vector<std::string> group;
            if (!expandRepeats(words, at, group, depth + 1, error)) {
                return false;
            }
            // Below depth 0 a call returns true only on a closing word and leaves at one past it,
            // so at - 1 is that word. A bare ")" plays the group once; in ")*3" the number starts
            // at index 2.
            const std::string& close = words[at - 1];
            int times = 1;
            if (close.size() > 2 && (!parseInt(close.substr(2), times) || times < 1)) {
                error = "bad repeat " + close;
                return false;
            }
            // out never holds more than room words, so the subtraction cannot wrap. With 250 words
            // in out, a group of 4 played twice needs 8 where 6 are left, and is refused before
            // anything is copied.
            if (group.size() * static_cast<std::size_t>(times) > room - out.size()) {
                return tooLong();
            }
            for (int i = 0; i < times; ++i) {
                out.insert(out.end(), group.begin(), group.end());
            }
        } else if (word.rfind(")", 0) == 0) {
            if (depth == 0 || (word.size() > 1 && word.rfind(")*", 0) != 0)) {
                error = "unexpected " + word;
                return false;
            }
            return true;
        } else if (const auto star = word.find('*'); star != std::string::npos) {
            int times = 0;
            if (!parseInt(word.substr(star + 1), times) || times < 1) {
                error = "bad repeat " + word;
                return false;
            }
            if (static_cast<std::size_t>(times) > room - out.size()) {
                return tooLong();
            }
            out.insert(out.end(), static_cast<std::size_t>(times), word.substr(0, star));
        } else {
            if (out.size() == room) {
                return tooLong();
            }
            out.push_back(word);
        }
    }
    if (depth > 0) {
        error = "group not closed";
        return false;
    }
    return true;
}

int instrumentIndex(const Song& song, const std::string& name) {
    for (std::size_t i = 0; i < song.instruments.size(); ++i) {
        if (song.instruments[i].name == name) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// The start of the word fixes the note, then each turn of the loop takes one tag. "C-4v32xA0F"
// gives note 49, volume 0x10 + 32 = 0x30, effect 10 and parameter 15. A repeated tag replaces the
// earlier one.
bool parseCell(const Song& song, const std::string& word, int trackInstrument, Cell& cell,
               std::string& error) {
    cell = Cell{};
    std::size_t at = 0;
    if (word.rfind("off", 0) == 0) {
        cell.note = keyOffNote;
        at = 3;
    } else if (word[0] == '.') {
        at = 1;
    } else if (const int note = word.size() >= 3 ? noteNumber(word.substr(0, 3)) : 0; note > 0) {
        cell.note = static_cast<std::uint8_t>(note);
        cell.instrument = static_cast<std::uint8_t>(trackInstrument);
        at = 3;
    } else {
        error = "bad cell " + word;
        return false;
    }
    while (at < word.size()) {
        const char tag = word[at++];
        if (tag == 'v') {
            // Only digits are gathered, so no sign reaches parseInt(), and a "v" without digits
            // gives it an empty word, which it refuses.
            std::size_t end = at;
            while (end < word.size() && std::isdigit(static_cast<unsigned char>(word[end]))) {
                ++end;
            }
            int volume = -1;
            if (!parseInt(word.substr(at, end - at), volume) || volume > 64) {
                error = "bad volume in " + word;
                return false;
            }
            cell.volume = static_cast<std::uint8_t>(0x10 + volume);
            at = end;
        } else if (tag == 'x' && at + 3 <= word.size()) {
            const char effect = word[at];
            const int high = hexDigit(word[at + 1]);
            const int low = hexDigit(word[at + 2]);
            // Digits 0 to F come first; upper-case G to Z carry on from there, G as 16 and Z as
            // 35.
            int type = hexDigit(effect);
            if (type < 0 && effect >= 'G' && effect <= 'Z') {
                type = effect - 'A' + 10;
            }
            if (type < 0 || high < 0 || low < 0) {
                error = "bad effect in " + word;
                return false;
            }
            cell.effect = static_cast<std::uint8_t>(type);
            cell.parameter = static_cast<std::uint8_t>(high * 16 + low);
            at += 3;
        } else if (tag == '@') {
            // The name runs to the end of the word, so this tag has to come last: "C-4@bassv32"
            // looks for an instrument called "bassv32".
            const int other = instrumentIndex(song, word.substr(at));
            if (other == 0 || cell.note == 0 || cell.note == keyOffNote) {
                error = "bad instrument in " + word;
                return false;
            }
            cell.instrument = static_cast<std::uint8_t>(other);
            at = word.size();
        } else {
            error = "bad cell " + word;
            return false;
        }
    }
    return true;
}

}  // namespace song_words

int noteNumber(const std::string& name) {
    static const std::string letters = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (name.size() != 3 || name[2] < '0' || name[2] > '7') {
        return 0;
    }
    // letters holds two characters per semitone, so the matching pair's position is the semitone.
    // "C#4" matches pair 1 and gives 4 * 12 + 1 + 1 = 50.
    for (int semitone = 0; semitone < 12; ++semitone) {
        if (letters.compare(static_cast<std::size_t>(semitone) * 2, 2, name, 0, 2) == 0) {
            return (name[2] - '0') * 12 + semitone + 1;
        }
    }
    return 0;
}
