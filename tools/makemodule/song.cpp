// Reads song.txt into a Song: its statements (instruments, tracks, patterns, order), their
// values and every problem with its line. The words the statements are made of (lines, repeats,
// cells) are read by song_words.cpp.
#include "tools/makemodule/song.h"

#include <set>

#include "tools/makemodule/song_words.h"

namespace {

using song_words::expandRepeats;
using song_words::instrumentIndex;
using song_words::Line;
using song_words::parseCell;
using song_words::parseInt;
using song_words::splitLines;

// The parse of one song: each statement either fits or adds one problem and is skipped.
class SongReader {
  public:
    // Both are held by reference and must outlive the reader. The list may already contain
    // problems.
    SongReader(Song& song, std::vector<SongProblem>& problems) : song_(song), problems_(problems) {}

    // Takes one unindented line with the indented lines below it and hands them to the method for
    // its keyword. line.words must not be empty.
    void statement(const Line& line, const std::vector<const Line*>& body) {
        line_ = line.number;
        const auto& words = line.words;
        const std::string& keyword = words[0];
        // parseSong attaches indented lines to the statement above them, so one arrives here only
        // if no statement came before it.
        if (line.indented) {
            problem("indented line outside a block");
        } else if (keyword == "title") {
            title(words);
        } else if (keyword == "speed" || keyword == "bpm") {
            tempo(words);
        } else if (keyword == "channels") {
            channels(words);
        } else if (keyword == "instrument") {
            instrument(words, body);
        } else if (keyword == "track") {
            track(words, body);
        } else if (keyword == "pattern") {
            pattern(words, body);
        } else if (keyword == "order") {
            order(words);
        } else {
            problem("unknown statement " + keyword);
        }
    }

    // Called once after the last statement, for what only the whole text can show. A channels or
    // order statement that was refused has already been reported, so it does not count as missing
    // here.
    void finish(int lastLine) {
        line_ = lastLine;
        const bool noChannels = song_.channels.empty() && !channelsBroken_;
        if (noChannels && !ordered_) {
            problem("a song needs channels and an order");
        } else if (noChannels) {
            problem("a song needs channels");
        } else if (!ordered_) {
            problem("a song needs an order");
        }
    }

  private:
    // Reports at line_, so code that walks a body must move line_ to the body line first. It
    // returns nothing, which lets callers write return problem(...).
    void problem(const std::string& message) { problems_.push_back({line_, message}); }

    // Joins the words from the given index with single spaces; with none left the result is empty.
    static std::string joined(const std::vector<std::string>& words, std::size_t from) {
        std::string text;
        for (std::size_t w = from; w < words.size(); ++w) {
            text += (w > from ? " " : "") + words[w];
        }
        return text;
    }

    void title(const std::vector<std::string>& words) {
        const std::string text = joined(words, 1);
        if (text.size() > maxTitle) {
            return problem("a title of at most " + std::to_string(maxTitle) + " characters");
        }
        song_.title = text;
    }

    void tempo(const std::vector<std::string>& words) {
        const bool speed = words[0] == "speed";
        // The two ranges do not overlap, as in the FastTracker speed effect, where parameters
        // below 32 set the speed and larger ones the tempo.
        const int low = speed ? 1 : 32, high = speed ? 31 : 255;
        // Parsed into a local, so a refused value leaves the song's setting as it was.
        int value = 0;
        if (words.size() != 2 || !parseInt(words[1], value) || value < low || value > high) {
            return problem(words[0] + " " + std::to_string(low) + " to " + std::to_string(high));
        }
        (speed ? song_.speed : song_.bpm) = value;
    }

    void channels(const std::vector<std::string>& words) {
        // Pattern cells are laid out by the number of channels, so the channels may not change
        // once a pattern has been seen, even a refused one. Before that, a second channels
        // statement replaces the first.
        if (!song_.patterns.empty() || patternsBroken_) {
            return problem("channels must come before the patterns");
        }
        const std::vector<std::string> names(words.begin() + 1, words.end());
        const std::set<std::string> distinct(names.begin(), names.end());
        if (names.empty() || names.size() > maxChannels || names.size() % 2) {
            channelsBroken_ = true;
            return problem("an even number of channels, 2 to " + std::to_string(maxChannels));
        }
        // Patterns look a channel up by name and take the first match, so a repeated name would
        // leave the later channel out of reach.
        if (distinct.size() != names.size()) {
            channelsBroken_ = true;
            return problem("every channel needs a name of its own");
        }
        song_.channels = names;
        channelsBroken_ = false;
    }

    void instrument(const std::vector<std::string>& words, const std::vector<const Line*>& body) {
        // A repeated name is refused and also noted as broken, but the first definition stays
        // usable: rows() asks instrumentIndex before it looks at the broken names.
        if (words.size() != 3 || instrumentIndex(song_, words[1]) != 0 ||
            brokenInstruments_.count(words[1])) {
            if (words.size() > 1) {
                brokenInstruments_.insert(words[1]);
            }
            return problem("instrument NAME KIND, with a new name");
        }
        if (words[1].size() > maxInstrumentName) {
            brokenInstruments_.insert(words[1]);
            return problem("an instrument name of at most " + std::to_string(maxInstrumentName) +
                           " characters");
        }
        if (song_.instruments.size() == maxInstruments) {
            brokenInstruments_.insert(words[1]);
            return problem("at most " + std::to_string(maxInstruments) + " instruments");
        }
        // Settings are kept as text with their line numbers; their meaning is left to
        // synthesise(), which main calls after the parse. The statement's own line is stored here,
        // before the loop may move line_.
        InstrumentSource source{words[1], words[2], {}, line_, {}};
        for (const Line* setting : body) {
            const std::string& key = setting->words[0];
            // A repeated key is reported but does not stop the loop, so problems with later
            // settings still show.
            if (source.settings.count(key)) {
                line_ = setting->number;
                problem(words[1] + ": " + key + " given twice");
            }
            source.settings[key] = joined(setting->words, 1);
            source.settingLines[key] = setting->number;
        }
        song_.instruments.push_back(std::move(source));
    }

    // A track is either written out in rows or made from an earlier one with "from", which
    // therefore cannot serve as an instrument name here. The name enters tracks_ only once all its
    // cells are ready.
    void track(const std::vector<std::string>& words, const std::vector<const Line*>& body) {
        if (words.size() < 3 || tracks_.count(words[1]) || brokenTracks_.count(words[1])) {
            if (words.size() > 1) {
                brokenTracks_.insert(words[1]);
            }
            return problem("track NAME INSTRUMENT, with a new name");
        }
        if (tracks_.size() == maxTracks) {
            brokenTracks_.insert(words[1]);
            return problem("at most " + std::to_string(maxTracks) + " tracks");
        }
        std::vector<Cell> cells;
        // Both helpers report their own problems, or stay quiet when the cause was reported
        // earlier, so only the name is marked here.
        if (!(words[2] == "from" ? echo(words, cells) : rows(words, body, cells))) {
            brokenTracks_.insert(words[1]);
            return;
        }
        // pattern() takes remainders by the track's length, so an empty track must never be
        // stored.
        if (cells.empty()) {
            brokenTracks_.insert(words[1]);
            return problem("empty track");
        }
        tracks_[words[1]] = std::move(cells);
    }

    // An echo of another track: later by some rows, at another volume.
    bool echo(const std::vector<std::string>& words, std::vector<Cell>& cells) {
        // The copy has the same length as its source: rows pushed past the end are dropped, not
        // wrapped round to the start.
        if (words.size() < 4) {
            problem("track NAME from TRACK");
            return false;
        }
        // The source was already reported. Failing quietly marks this echo as broken too, so a
        // whole chain of echoes yields one message.
        if (brokenTracks_.count(words[3])) {
            return false;
        }
        if (!tracks_.count(words[3])) {
            problem("track NAME from TRACK: unknown track " + words[3]);
            return false;
        }
        // Looked up only after the check above, since [] would add an unknown name. The reference
        // stays valid because track() stores the echo after this returns.
        const std::vector<Cell>& source = tracks_[words[3]];
        int delay = 0;
        // -1 keeps the source's volumes, as 0 is a volume that can be asked for; for the
        // instrument, 0 means unchanged.
        int volume = -1;
        int instrument = 0;
        // Settings come in pairs of name and value from the fifth word on, in any order; a
        // repeated one overrides the earlier.
        for (std::size_t w = 4; w < words.size(); w += 2) {
            if (w + 1 == words.size()) {
                problem("no value for " + words[w]);
                return false;
            }
            // The empty branches are intended: each condition stores the value as it tests it.
            // Whatever fails its test falls through to the last branch.
            if (words[w] == "delay" && parseInt(words[w + 1], delay) && delay >= 0 &&
                delay < maxRows) {
            } else if (words[w] == "volume" && parseInt(words[w + 1], volume) && volume >= 0 &&
                       volume <= 64) {
            } else if (words[w] == "instrument" &&
                       (instrument = instrumentIndex(song_, words[w + 1])) != 0) {
            } else {
                problem("bad setting " + words[w]);
                return false;
            }
        }
        cells.assign(source.size(), Cell{});
        // With 16 rows and a delay of 3, rows 0 to 12 land on 3 to 15, the first three stay blank
        // and the last three are dropped.
        for (std::size_t row = 0; row + delay < source.size(); ++row) {
            Cell cell = source[row];
            // Only cells that start a note are changed. Key-offs and cells without a note are
            // copied as they are, so an echo adds no volume or instrument where the source plays
            // none.
            if (cell.note != 0 && cell.note != keyOffNote) {
                if (volume >= 0) {
                    // In the volume column 0x10 to 0x50 set the volume, so 0 becomes 0x10 and 64
                    // becomes 0x50.
                    cell.volume = static_cast<std::uint8_t>(0x10 + volume);
                }
                if (instrument != 0) {
                    cell.instrument = static_cast<std::uint8_t>(instrument);
                }
            }
            cells[row + delay] = cell;
        }
        return true;
    }

    // Expands the repeats of each body line into cell words, then parses every word into one row
    // of the track. The first error ends the track.
    bool rows(const std::vector<std::string>& words, const std::vector<const Line*>& body,
              std::vector<Cell>& cells) {
        const int instrument = instrumentIndex(song_, words[2]);
        if (words.size() != 3) {
            problem("track NAME INSTRUMENT");
            return false;
        }
        if (instrument == 0) {
            // An instrument whose statement was refused has been reported there, so its tracks
            // fail without a message.
            if (!brokenInstruments_.count(words[2])) {
                problem("unknown instrument " + words[2]);
            }
            return false;
        }
        std::vector<std::string> cellWords;
        for (const Line* row : body) {
            line_ = row->number;
            std::size_t at = 0;
            // cellWords grows over the whole body; this marks where the current line's words
            // begin, so each is parsed once and its errors carry the right line.
            const std::size_t first = cellWords.size();
            std::string error;
            if (!expandRepeats(row->words, at, cellWords, 0, error)) {
                problem(error);
                return false;
            }
            for (std::size_t i = first; i < cellWords.size(); ++i) {
                Cell cell;
                if (!parseCell(song_, cellWords[i], instrument, cell, error)) {
                    problem(error);
                    return false;
                }
                cells.push_back(cell);
            }
        }
        return true;
    }

    // Builds the pattern in a local and adds it to the song only when every entry fits, so a
    // refused pattern leaves no half-filled cells behind.
    void pattern(const std::vector<std::string>& words, const std::vector<const Line*>& body) {
        Pattern pattern;
        pattern.name = words.size() > 1 ? words[1] : "";
        // Marks the pattern as refused. An empty message means that the cause, a broken track or
        // channel list, was reported before.
        auto broken = [&](const std::string& message) {
            patternsBroken_ = true;
            brokenPatterns_.insert(pattern.name);
            if (!message.empty()) {
                problem(message);
            }
        };
        if (words.size() == 4 && words[2] == "rows") {
            if (!parseInt(words[3], pattern.rows) || pattern.rows < 1 || pattern.rows > maxRows) {
                return broken("rows 1 to " + std::to_string(maxRows));
            }
        } else if (words.size() != 2) {
            return broken("pattern NAME [rows N]");
        }
        if (pattern.name.empty() || patternIndex_.count(pattern.name) ||
            brokenPatterns_.count(pattern.name)) {
            return broken("pattern needs a new name");
        }
        if (song_.channels.empty()) {
            return broken(channelsBroken_ ? "" : "channels must come before the patterns");
        }
        if (song_.patterns.size() == maxPatterns) {
            return broken("at most " + std::to_string(maxPatterns) + " patterns");
        }
        const std::size_t channels = song_.channels.size();
        // Cells are stored row by row, one per channel, the order in which the module writer puts
        // them out. Channels without an entry stay blank.
        pattern.cells.assign(static_cast<std::size_t>(pattern.rows) * channels, Cell{});
        for (const Line* entry : body) {
            line_ = entry->number;
            if (entry->words.size() != 2) {
                return broken("CHANNEL TRACK");
            }
            // Ends equal to channels when the name is unknown, which is tested below together with
            // the track.
            std::size_t channel = 0;
            while (channel < channels && song_.channels[channel] != entry->words[0]) {
                ++channel;
            }
            // Checked before the lookup, so a name defined twice is passed over quietly even
            // though its first definition is in tracks_.
            if (brokenTracks_.count(entry->words[1])) {
                return broken("");
            }
            const auto track = tracks_.find(entry->words[1]);
            if (channel == channels || track == tracks_.end()) {
                return broken("unknown channel or track");
            }
            // A short track repeats to fill the pattern.
            const std::vector<Cell>& cells = track->second;
            // A track of 16 rows fits a pattern of 64 four times; one of 24 leaves 16 over and is
            // refused.
            if (pattern.rows % static_cast<int>(cells.size()) != 0) {
                return broken("track " + track->first + " has " + std::to_string(cells.size()) +
                              " rows, which do not divide " + std::to_string(pattern.rows));
            }
            // Every row of the channel is written, so a second entry for the same channel replaces
            // the first. With 4 channels, row 2 of channel 1 is cell 9.
            for (int row = 0; row < pattern.rows; ++row) {
                pattern.cells[static_cast<std::size_t>(row) * channels + channel] =
                    cells[static_cast<std::size_t>(row) % cells.size()];
            }
        }
        // Must come before the push: the current size is the index the pattern is about to get.
        patternIndex_[pattern.name] = static_cast<int>(song_.patterns.size());
        song_.patterns.push_back(std::move(pattern));
    }

    void order(const std::vector<std::string>& words) {
        // Set even if the statement is refused below, so finish() does not call the order missing
        // as well. A later order statement replaces an earlier one.
        ordered_ = true;
        song_.order.clear();
        song_.restart = 0;
        bool skipped = false;
        for (std::size_t w = 1; w < words.size(); ++w) {
            if (words[w] == "|") {
                // The restart is the number of patterns read so far: in "A B | C D" it is 2, so
                // the song returns to C.
                song_.restart = static_cast<int>(song_.order.size());
            } else if (patternIndex_.count(words[w])) {
                song_.order.push_back(patternIndex_[words[w]]);
            } else if (brokenPatterns_.count(words[w])) {
                skipped = true;
            } else {
                return problem("unknown pattern " + words[w]);
            }
        }
        // With refused patterns left out, the length and the restart are not the ones written, so
        // checking them could only give misleading messages.
        if (skipped) {
            return;
        }
        if (song_.order.empty() || song_.order.size() > maxOrder) {
            return problem("an order of 1 to " + std::to_string(maxOrder) + " patterns");
        }
        // Catches a | at the very end, where the restart would point past the last pattern.
        if (song_.restart >= static_cast<int>(song_.order.size())) {
            return problem("| must come before a pattern of the order");
        }
    }

    Song& song_;
    std::vector<SongProblem>& problems_;
    // The line that problem() reports: the statement's, or that of the body line being read.
    int line_ = 0;
    // Holds only complete tracks with at least one row.
    std::map<std::string, std::vector<Cell>> tracks_;
    std::map<std::string, int> patternIndex_;
    // Names whose statement was refused: what refers to them says nothing more.
    std::set<std::string> brokenInstruments_, brokenTracks_, brokenPatterns_;
    // Set by a refused channels statement and cleared by a later good one; while no channels are
    // set, patterns then fail without a message.
    bool channelsBroken_ = false;
    bool patternsBroken_ = false;
    bool ordered_ = false;
};

}  // namespace

// Returns whether this call added no problems, whatever the list held before. On false the song
// may still contain the statements that fitted.
bool parseSong(const std::string& text, Song& song, std::vector<SongProblem>& problems) {
    const std::size_t before = problems.size();
    const std::vector<Line> lines = splitLines(text);
    SongReader reader(song, problems);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The indented lines that follow belong to this statement.
        std::vector<const Line*> body;
        // The loop below advances i past the body, so the statement's own index is kept here. body
        // points into lines, which does not change during the parse.
        const std::size_t head = i;
        while (!lines[head].indented && i + 1 < lines.size() && lines[i + 1].indented) {
            body.push_back(&lines[++i]);
        }
        reader.statement(lines[head], body);
    }
    reader.finish(lines.empty() ? 0 : lines.back().number);
    return problems.size() == before;
}
