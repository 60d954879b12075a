// The song as a musician writes it: instruments with synthesis settings, tracks of cells per
// channel, patterns made of tracks, and the order in which patterns play.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct InstrumentSource {
    std::string name;
    std::string kind;  // kick, snare, hat, noise, tone, pluck
    std::map<std::string, std::string> settings;
    int line = 0;                             // of the instrument statement
    std::map<std::string, int> settingLines;  // of each setting
};

// One channel's entry on one row, as the XM pattern stores it (0 = nothing in that column).
struct Cell {
    std::uint8_t note = 0;  // 1 = C-0 … 96 = B-7, 97 = key off
    std::uint8_t instrument = 0;
    std::uint8_t volume = 0;  // 0x10 + 0…64 when set
    std::uint8_t effect = 0;
    std::uint8_t parameter = 0;
};

struct Pattern {
    std::string name;
    int rows = 64;
    std::vector<Cell> cells;  // rows × channels, row-major
};

struct Song {
    std::string title;
    int speed = 6;
    int bpm = 125;
    std::vector<std::string> channels;
    std::vector<InstrumentSource> instruments;  // XM instrument n is instruments[n - 1]
    std::vector<Pattern> patterns;
    std::vector<int> order;  // pattern indices
    int restart = 0;         // order position the song returns to after its end
};

constexpr std::uint8_t keyOffNote = 97;

// What the XM format holds; makemodule refuses anything beyond it.
constexpr int maxChannels = 32;
constexpr int maxPatterns = 256;
constexpr int maxRows = 256;  // of a pattern, and so of any track that fills one
constexpr int maxOrder = 256;
constexpr int maxInstruments = 128;
constexpr std::size_t maxTitle = 20;
constexpr std::size_t maxInstrumentName = 22;
// Enough for a different track on every channel of every pattern; more could never play.
constexpr std::size_t maxTracks = maxPatterns * maxChannels;
// Deeper groups are refused, so no song can make the repeats recurse without end.
constexpr int maxGroupDepth = 16;

// A song file is a few kilobytes; anything far larger is refused before it is read whole.
constexpr std::size_t mostSongBytes = 4 << 20;

struct SongProblem {
    int line;  // 0: the song as a whole
    std::string message;
};

// Reads the song text. Every problem found is added with its line, and the statement at fault
// is skipped; statements that only refer to a faulty one say nothing more. True when none.
bool parseSong(const std::string& text, Song& song, std::vector<SongProblem>& problems);
// "C-4" → 49, "A#1" → 23; 0 when it is not a note.
int noteNumber(const std::string& name);
