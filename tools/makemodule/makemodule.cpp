// makemodule SONG OUTPUT: writes the song as a FastTracker 2 extended module (XM 1.04),
// every instrument synthesised here.
// makemodule --copy MODULE OUTPUT: copies a party's own module as it is, read as every party
// file is (a regular file, no link) and no larger than the intro plays.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "sound/sound.h"
#include "tools/makemodule/song.h"
#include "tools/makemodule/synth.h"
#include "tools/party/files.h"

namespace {

// Collects the output in memory, numbers low byte first. Since nothing goes to disk until the end,
// a block can be built in a Writer of its own and measured before its size is written.
class Writer {
  public:
    // Keeps the low eight bits, so a negative value leaves as two's complement: -1 becomes 0xFF.
    void u8(int value) { bytes.push_back(static_cast<char>(value & 0xFF)); }
    void u16(int value) {
        u8(value);
        u8(value >> 8);
    }
    void u32(long long value) {
        u16(static_cast<int>(value & 0xFFFF));
        u16(static_cast<int>((value >> 16) & 0xFFFF));
    }
    // Fixed-width field: a short text is padded with zero bytes, a long one is cut at width, and a
    // text that fills the field has no terminator.
    void text(const std::string& value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            u8(i < value.size() ? value[i] : 0);
        }
    }
    void zeros(std::size_t count) { bytes.append(count, '\0'); }
    std::string bytes;
};

// 4 bytes of size, eight 16-bit fields and 256 order entries: 4 + 16 + 256. A field added to or
// dropped from writeModule has to change this too.
constexpr int headerSize = 276;  // from the size field to the end of the order table
// The bytes writeInstrument puts out from its size field to the 22 zeros before the sample header.
constexpr int instrumentHeaderSize = 263;
constexpr int sampleHeaderSize = 40;
constexpr int linearFrequencies = 1;

// Cells go out in the order they are stored, row by row and channel by channel within a row. They
// are packed into a separate Writer because the packed size precedes the data.
void writePattern(Writer& out, const Pattern& pattern) {
    // Packed rows: a leading byte with bit 7 set says which of the five columns follow.
    Writer data;
    for (const Cell& cell : pattern.cells) {
        // A zero column counts as absent. A cell with only a note and a volume gives 1 | 4 = 5, so
        // it is written as 0x85 and two bytes; an empty cell is the single byte 0x80.
        const int present = (cell.note ? 1 : 0) | (cell.instrument ? 2 : 0) |
                            (cell.volume ? 4 : 0) | (cell.effect ? 8 : 0) |
                            (cell.parameter ? 16 : 0);
        data.u8(0x80 | present);
        for (int column = 0; column < 5; ++column) {
            if (present & (1 << column)) {
                const std::uint8_t values[] = {cell.note, cell.instrument, cell.volume, cell.effect,
                                               cell.parameter};
                data.u8(values[column]);
            }
        }
    }
    // Length of the pattern header itself: 4 + 1 + 2 + 2.
    out.u32(9);
    out.u8(0);
    out.u16(pattern.rows);
    // The field is 16 bits wide and a cell takes up to 6 bytes, so a pattern must not exceed 10922
    // cells to be sure to fit.
    out.u16(static_cast<int>(data.bytes.size()));
    out.bytes += data.bytes;
}

// Writes the instrument header, the header of its one sample and the sample data, in that order.
// The fields have no tags, so a reader finds them by position alone.
void writeInstrument(Writer& out, const SynthesisedInstrument& instrument) {
    out.u32(instrumentHeaderSize);
    out.text(instrument.name, 22);
    out.u8(0);
    out.u16(1);
    out.u32(sampleHeaderSize);
    out.zeros(96);  // every note plays sample 0
    // The table has room for exactly 12 points and unused ones are zero. The point count below is
    // written as it stands, so an envelope must not have more than 12.
    for (std::size_t point = 0; point < 12; ++point) {
        const bool used = point < instrument.envelope.size();
        out.u16(used ? instrument.envelope[point].first : 0);
        out.u16(used ? instrument.envelope[point].second : 0);
    }
    out.zeros(48);  // no panning envelope
    out.u8(static_cast<int>(instrument.envelope.size()));
    out.u8(0);
    // A negative sustain point means none. It is stored as 0, and the missing flag bit below tells
    // it from a real sustain at point 0.
    out.u8(std::max(instrument.sustainPoint, 0));
    out.u8(0);
    out.u8(0);
    out.zeros(3);
    const bool hasEnvelope = !instrument.envelope.empty();
    // Bit 0 turns the envelope on, bit 1 its sustain: 3 with both, 1 without sustain, 0 for an
    // empty envelope.
    out.u8((hasEnvelope ? 1 : 0) | (hasEnvelope && instrument.sustainPoint >= 0 ? 2 : 0));
    out.u8(0);
    out.u8(instrument.vibratoType);
    out.u8(instrument.vibratoSweep);
    out.u8(instrument.vibratoDepth);
    out.u8(instrument.vibratoRate);
    out.u16(instrument.fadeout);
    out.zeros(22);

    // Lengths are in bytes; the data are 16-bit deltas.
    const long long frames = static_cast<long long>(instrument.sample.size());
    out.u32(frames * 2);
    out.u32(instrument.loopLength ? instrument.loopStart * 2LL : 0);
    out.u32(instrument.loopLength * 2LL);
    out.u8(instrument.volume);
    out.u8(instrument.finetune);
    // Bit 0 is a forward loop; 0x10 marks 16-bit data, which is why the lengths above are doubled.
    out.u8((instrument.loopLength ? 1 : 0) | 0x10);
    out.u8(instrument.panning);
    out.u8(instrument.relativeNote);
    out.u8(0);
    out.text(instrument.name, 22);
    // Each value is stored as its difference from the one before, starting from 0: 100, 130, 120
    // becomes 100, 30, -10. A jump too large for 16 bits wraps, and the reader's 16-bit sum wraps
    // back: -30000 to 30000 is stored as 60000.
    std::int16_t previous = 0;
    for (std::int16_t value : instrument.sample) {
        out.u16(static_cast<std::uint16_t>(value - previous));
        previous = value;
    }
}

// Puts out the header, then the patterns, then the instruments. Order entries and cells refer to
// these by position, so both lists must be written in the song's order.
std::string writeModule(const Song& song, const std::vector<SynthesisedInstrument>& instruments) {
    Writer out;
    out.text("Extended Module: ", 17);
    out.text(song.title, 20);
    out.u8(0x1A);
    out.text("makemodule", 20);
    out.u16(0x0104);
    out.u32(headerSize);
    out.u16(static_cast<int>(song.order.size()));
    out.u16(song.restart);
    out.u16(static_cast<int>(song.channels.size()));
    out.u16(static_cast<int>(song.patterns.size()));
    out.u16(static_cast<int>(instruments.size()));
    out.u16(linearFrequencies);
    out.u16(song.speed);
    out.u16(song.bpm);
    // The table always has 256 entries; the order length written above says how many count.
    for (std::size_t i = 0; i < 256; ++i) {
        out.u8(i < song.order.size() ? song.order[i] : 0);
    }
    for (const Pattern& pattern : song.patterns) {
        writePattern(out, pattern);
    }
    for (const SynthesisedInstrument& instrument : instruments) {
        writeInstrument(out, instrument);
    }
    return out.bytes;
}

// Enough to see what is wrong without a flood.
constexpr std::size_t maxProblemsShown = 30;

}  // namespace

// The party's module, copied through the same reader and writer as every made file.
int copyModule(const char* modulePath, const char* outputPath) {
    // The bytes are not parsed, only held to the size limit. A failed read skips the write, so why
    // holds the message of the step that failed.
    std::string why;
    const auto module = party::readSource(modulePath, soundModuleByteLimit, why);
    if (!module || !party::writeWhole(outputPath, *module, why)) {
        std::fprintf(stderr, "makemodule: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

// Exit status 2 is a wrong command line, 1 a failure already described on stderr, 0 success.
int main(int argc, char** argv) {
    openMissingStandardStreams();
    if (argc == 4 && std::string_view(argv[1]) == "--copy") {
        return copyModule(argv[2], argv[3]);
    }
    if (argc != 3) {
        std::fputs("usage: makemodule SONG OUTPUT | makemodule --copy MODULE OUTPUT\n", stderr);
        return 2;
    }
    const char* songPath = argv[1];
    std::string why;
    const auto text = party::readSource(songPath, mostSongBytes, why);
    if (!text) {
        std::fprintf(stderr, "makemodule: %s\n", why.c_str());
        return 1;
    }
    Song song;
    std::vector<SongProblem> problems;
    // The result is left unused on purpose: the problems are in the list, and the instruments that
    // were accepted are still synthesised, so one run reports both kinds.
    parseSong(*text, song, problems);
    std::vector<SynthesisedInstrument> instruments(song.instruments.size());
    // One budget variable is handed to each call in turn, not a fresh limit for each instrument.
    long long budget = maxSynthesisSteps;
    for (std::size_t i = 0; i < song.instruments.size(); ++i) {
        SongProblem problem;
        if (!synthesise(song.instruments[i], instruments[i], budget, problem)) {
            problems.push_back(problem);
        }
    }
    if (!problems.empty()) {
        // Synthesis problems were appended after the parser's, so sorting puts them back among the
        // lines of the song. Being stable, it keeps problems of the same line in the order found.
        std::stable_sort(
            problems.begin(), problems.end(),
            [](const SongProblem& a, const SongProblem& b) { return a.line < b.line; });
        for (std::size_t i = 0; i < problems.size() && i < maxProblemsShown; ++i) {
            const std::string where =
                problems[i].line > 0 ? "line " + std::to_string(problems[i].line) + ": " : "";
            // A message may quote the song's own words, which may hold any byte.
            std::fprintf(stderr, "makemodule: %s: %s%s\n", songPath, where.c_str(),
                         party::shown(problems[i].message).c_str());
        }
        // With 34 problems, 30 are printed and this line reports 4 more.
        if (problems.size() > maxProblemsShown) {
            std::fprintf(stderr, "makemodule: %s: %zu more problems\n", songPath,
                         problems.size() - maxProblemsShown);
        }
        // Leaves before anything is written, so a faulty song never touches the output.
        return 1;
    }
    if (!party::writeWhole(argv[2], writeModule(song, instruments), why)) {
        std::fprintf(stderr, "makemodule: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
