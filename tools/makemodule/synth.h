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

constexpr long long maxSampleFrames = 1 << 20;
// Partial-frames of additive synthesis for the whole song: several times what the intro's
// song takes, and a few seconds of work at most.
constexpr long long maxSynthesisSteps = 200'000'000;

// Every setting is checked against its range first, and the work is bounded: no sample longer
// than maxSampleFrames, and the tones and plucks of one song take their steps from one budget
// (start it at maxSynthesisSteps). On failure, problem names the setting's line (or the
// instrument's) and what is wrong.
bool synthesise(const InstrumentSource& source, SynthesisedInstrument& instrument,
                long long& budget, SongProblem& problem);
