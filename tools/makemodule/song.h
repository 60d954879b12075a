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

// Reads the song text; on failure returns false with a message naming the line.
bool parseSong(const std::string& text, Song& song, std::string& error);
// "C-4" → 49, "A#1" → 23; 0 when it is not a note.
int noteNumber(const std::string& name);
