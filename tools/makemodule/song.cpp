#include "tools/makemodule/song.h"

#include <cctype>
#include <sstream>

namespace {

struct Line {
    int number;
    bool indented;
    std::vector<std::string> words;
};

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
    std::size_t used = 0;
    try {
        value = std::stoi(word, &used);
    } catch (...) {
        return false;
    }
    return used == word.size();
}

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

// Expands "(" … ")*N" groups and "cell*N" repeats into plain cell words.
bool expandRepeats(const std::vector<std::string>& words, std::size_t& at,
                   std::vector<std::string>& out, bool inGroup, std::string& error) {
    while (at < words.size()) {
        const std::string word = words[at++];
        if (word == "(") {
            std::vector<std::string> group;
            if (!expandRepeats(words, at, group, true, error)) {
                return false;
            }
            const std::string& close = words[at - 1];
            int times = 1;
            if (close.size() > 2 && !parseInt(close.substr(2), times)) {
                error = "bad repeat " + close;
                return false;
            }
            for (int i = 0; i < times; ++i) {
                out.insert(out.end(), group.begin(), group.end());
            }
        } else if (word.rfind(")", 0) == 0) {
            if (!inGroup || (word.size() > 1 && word.rfind(")*", 0) != 0)) {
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
            out.insert(out.end(), static_cast<std::size_t>(times), word.substr(0, star));
        } else {
            out.push_back(word);
        }
    }
    if (inGroup) {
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

// A cell word: a note ("C-4", "C#4", "off" or "."), then any of "vNN" (volume 0…64),
// "xEPP" (effect E with hexadecimal parameter PP) and "@name" (another instrument).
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

}  // namespace

int noteNumber(const std::string& name) {
    static const std::string letters = "C-C#D-D#E-F-F#G-G#A-A#B-";
    if (name.size() != 3 || name[2] < '0' || name[2] > '7') {
        return 0;
    }
    for (int semitone = 0; semitone < 12; ++semitone) {
        if (letters.compare(static_cast<std::size_t>(semitone) * 2, 2, name, 0, 2) == 0) {
            return (name[2] - '0') * 12 + semitone + 1;
        }
    }
    return 0;
}

bool parseSong(const std::string& text, Song& song, std::string& error) {
    const std::vector<Line> lines = splitLines(text);
    std::map<std::string, std::vector<Cell>> tracks;
    std::map<std::string, int> patternIndex;
    int lineNumber = 0;
    auto fail = [&](const std::string& message) {
        error = "line " + std::to_string(lineNumber) + ": " + message;
        return false;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        lineNumber = line.number;
        if (line.indented) {
            return fail("indented line outside a block");
        }
        const auto& words = line.words;
        // The indented lines that follow belong to this statement.
        std::vector<const Line*> body;
        while (i + 1 < lines.size() && lines[i + 1].indented) {
            body.push_back(&lines[++i]);
        }
        const std::string& keyword = words[0];
        if (keyword == "title") {
            song.title.clear();
            for (std::size_t w = 1; w < words.size(); ++w) {
                song.title += (w > 1 ? " " : "") + words[w];
            }
        } else if (keyword == "speed" || keyword == "bpm") {
            int value = 0;
            if (words.size() != 2 || !parseInt(words[1], value) || value < 1 || value > 255) {
                return fail("bad " + keyword);
            }
            (keyword == "speed" ? song.speed : song.bpm) = value;
        } else if (keyword == "channels") {
            song.channels.assign(words.begin() + 1, words.end());
            if (song.channels.empty() || song.channels.size() > 32 || song.channels.size() % 2) {
                return fail("an even number of channels, 2 to 32");
            }
        } else if (keyword == "instrument") {
            if (words.size() != 3 || instrumentIndex(song, words[1]) != 0) {
                return fail("instrument NAME KIND, with a new name");
            }
            InstrumentSource instrument{words[1], words[2], {}};
            for (const Line* setting : body) {
                std::string value;
                for (std::size_t w = 1; w < setting->words.size(); ++w) {
                    value += (w > 1 ? " " : "") + setting->words[w];
                }
                instrument.settings[setting->words[0]] = value;
            }
            song.instruments.push_back(std::move(instrument));
        } else if (keyword == "track") {
            if (words.size() < 3 || tracks.count(words[1])) {
                return fail("track NAME INSTRUMENT, with a new name");
            }
            std::vector<Cell> cells;
            if (words[2] == "from") {
                // An echo of another track: later by some rows, at another volume.
                if (words.size() < 4 || !tracks.count(words[3])) {
                    return fail("track NAME from TRACK: unknown track");
                }
                const std::vector<Cell>& source = tracks[words[3]];
                int delay = 0;
                int volume = -1;
                int instrument = 0;
                for (std::size_t w = 4; w + 1 < words.size(); w += 2) {
                    if (words[w] == "delay" && parseInt(words[w + 1], delay) && delay >= 0) {
                    } else if (words[w] == "volume" && parseInt(words[w + 1], volume) &&
                               volume >= 0 && volume <= 64) {
                    } else if (words[w] == "instrument" &&
                               (instrument = instrumentIndex(song, words[w + 1])) != 0) {
                    } else {
                        return fail("bad setting " + words[w]);
                    }
                }
                cells.assign(source.size(), Cell{});
                for (std::size_t row = 0; row + delay < source.size(); ++row) {
                    Cell cell = source[row];
                    if (cell.note != 0 && cell.note != keyOffNote) {
                        if (volume >= 0) {
                            cell.volume = static_cast<std::uint8_t>(0x10 + volume);
                        }
                        if (instrument != 0) {
                            cell.instrument = static_cast<std::uint8_t>(instrument);
                        }
                    }
                    cells[row + delay] = cell;
                }
            } else {
                const int instrument = instrumentIndex(song, words[2]);
                if (instrument == 0 || words.size() != 3) {
                    return fail("unknown instrument " + words[2]);
                }
                std::vector<std::string> cellWords;
                for (const Line* row : body) {
                    lineNumber = row->number;
                    std::size_t at = 0;
                    if (!expandRepeats(row->words, at, cellWords, false, error)) {
                        return fail(error);
                    }
                }
                for (const std::string& word : cellWords) {
                    Cell cell;
                    if (!parseCell(song, word, instrument, cell, error)) {
                        return fail(error);
                    }
                    cells.push_back(cell);
                }
            }
            if (cells.empty()) {
                return fail("empty track");
            }
            tracks[words[1]] = std::move(cells);
        } else if (keyword == "pattern") {
            Pattern pattern;
            pattern.name = words.size() > 1 ? words[1] : "";
            if (words.size() == 4 && words[2] == "rows") {
                if (!parseInt(words[3], pattern.rows) || pattern.rows < 1 || pattern.rows > 256) {
                    return fail("rows 1 to 256");
                }
            } else if (words.size() != 2) {
                return fail("pattern NAME [rows N]");
            }
            if (pattern.name.empty() || patternIndex.count(pattern.name)) {
                return fail("pattern needs a new name");
            }
            const std::size_t channels = song.channels.size();
            pattern.cells.assign(static_cast<std::size_t>(pattern.rows) * channels, Cell{});
            for (const Line* entry : body) {
                lineNumber = entry->number;
                if (entry->words.size() != 2) {
                    return fail("CHANNEL TRACK");
                }
                std::size_t channel = 0;
                while (channel < channels && song.channels[channel] != entry->words[0]) {
                    ++channel;
                }
                const auto track = tracks.find(entry->words[1]);
                if (channel == channels || track == tracks.end()) {
                    return fail("unknown channel or track");
                }
                // A short track repeats to fill the pattern.
                const std::vector<Cell>& cells = track->second;
                if (pattern.rows % static_cast<int>(cells.size()) != 0) {
                    return fail("track " + track->first + " has " + std::to_string(cells.size()) +
                                " rows, which do not divide " + std::to_string(pattern.rows));
                }
                for (int row = 0; row < pattern.rows; ++row) {
                    pattern.cells[static_cast<std::size_t>(row) * channels + channel] =
                        cells[static_cast<std::size_t>(row) % cells.size()];
                }
            }
            patternIndex[pattern.name] = static_cast<int>(song.patterns.size());
            song.patterns.push_back(std::move(pattern));
        } else if (keyword == "order") {
            song.order.clear();
            song.restart = 0;
            for (std::size_t w = 1; w < words.size(); ++w) {
                if (words[w] == "|") {
                    song.restart = static_cast<int>(song.order.size());
                } else if (patternIndex.count(words[w])) {
                    song.order.push_back(patternIndex[words[w]]);
                } else {
                    return fail("unknown pattern " + words[w]);
                }
            }
        } else {
            return fail("unknown statement " + keyword);
        }
    }
    if (song.channels.empty() || song.order.empty() || song.order.size() > 256 ||
        song.restart >= static_cast<int>(song.order.size()) || song.instruments.size() > 128) {
        error = "a song needs channels, at most 128 instruments and an order of 1 to 256";
        return false;
    }
    return true;
}
