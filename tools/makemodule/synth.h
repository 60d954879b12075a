// Makes each instrument's one sample and its playing settings from the song's synthesis
// settings. Deterministic: the noise comes from a fixed-seed generator.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/makemodule/song.h"

struct SynthesisedInstrument {
    std::string name;
    std::vector<std::int16_t> sample;
    int loopStart = 0;  // in sample frames; loopLength 0 = not looped
    int loopLength = 0;
    int volume = 64;    // 0…64
    int panning = 128;  // 0…255
    int relativeNote = 0;
    int finetune = 0;                           // -128…127, 1/128 semitone
    std::vector<std::pair<int, int>> envelope;  // (tick, 0…64); empty = no envelope
    int sustainPoint = -1;
    int fadeout = 0;
    int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

// Every setting is checked against its range first, and the work is bounded: no sample longer
// than maxSampleFrames, no more than maxSynthesisSteps partial-frames of additive synthesis.
// On failure, problem names the setting's line (or the instrument's) and what is wrong.
bool synthesise(const InstrumentSource& source, SynthesisedInstrument& instrument,
                SongProblem& problem);

constexpr long long maxSampleFrames = 1 << 20;
constexpr long long maxSynthesisSteps = 1'000'000'000;
