// libFuzzer target: any text given to makemodule's song reader is read or refused with
// problems that name lines of the text, in bounded memory and time. Built with clang's
// -fsanitize=fuzzer, address and undefined.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/makemodule/song.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Song song;
    std::vector<SongProblem> problems;
    const bool read = parseSong(text, song, problems);
    int lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    for (const SongProblem& problem : problems) {
        if (problem.line < 0 || problem.line > lines + 1 || problem.message.empty()) {
            std::abort();
        }
    }
    // What is read must fit the module format as it is written.
    if (read && (song.channels.empty() || song.channels.size() > maxChannels ||
                 song.patterns.size() > maxPatterns || song.order.empty() ||
                 song.order.size() > maxOrder || song.speed < 1 || song.speed > 31 ||
                 song.bpm < 32 || song.bpm > 255 || song.instruments.size() > maxInstruments)) {
        std::abort();
    }
    for (const Pattern& pattern : song.patterns) {
        if (pattern.cells.size() != static_cast<std::size_t>(pattern.rows) * song.channels.size()) {
            std::abort();
        }
    }
    return 0;
}
