// What song.txt's statements are made of, below them: its lines split into words, whole
// numbers, a track's repeats expanded into cell words, and one cell word read into an XM cell.
// Only the song's reader (song.cpp) includes it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/makemodule/song.h"

namespace song_words {

// A line that holds words once its comment is taken away; indented lines belong to the
// statement above them.
struct Line {
    int number;
    bool indented;
    std::vector<std::string> words;
};

std::vector<Line> splitLines(const std::string& text);

// The whole word as a decimal number, or false.
bool parseInt(const std::string& word, int& value);

// Expands "(" … ")*N" groups and "cell*N" repeats from words[at] on into plain cell words,
// never more than a pattern's rows: a longer track could fill no pattern, and a huge repeat
// would run away. On false, error says what is wrong.
bool expandRepeats(const std::vector<std::string>& words, std::size_t& at,
                   std::vector<std::string>& out, int depth, std::string& error);

// The XM number of the song's instrument of that name (from 1); 0 when there is none.
int instrumentIndex(const Song& song, const std::string& name);

// A cell word: a note ("C-4", "C#4", "off" or "."), then any of "vNN" (volume 0…64),
// "xEPP" (effect E with hexadecimal parameter PP) and "@name" (another instrument). A note
// plays the track's instrument unless it names another. On false, error says what is wrong.
bool parseCell(const Song& song, const std::string& word, int trackInstrument, Cell& cell,
               std::string& error);

}  // namespace song_words
