#include "tools/makemodule/synth.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

namespace {

constexpr double pi = 3.14159265358979323846;
// The rate at which a sample plays its own pitch when the note is C-4 and the relative note
// is +28: about 42 kHz, enough for hi-hats.
constexpr double c4Rate = 8363.0;
constexpr int baseRelativeNote = 28;
const double nativeRate = c4Rate * std::pow(2.0, baseRelativeNote / 12.0);
// Partials above this are left out so that a sample played two octaves up stays clean.
constexpr double highestPartial = 11000.0;

// The one source of noise: a fixed-seed xorshift, so every build makes the same bytes.
class Noise {
  public:
    explicit Noise(std::uint32_t seed) : state_(seed) {}
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

  private:
    std::uint32_t state_;
};

class Settings {
  public:
    explicit Settings(const InstrumentSource& source) : source_(source) {}
    double number(const std::string& key, double fallback) {
        used_.insert(key);
        const auto found = source_.settings.find(key);
        if (found == source_.settings.end()) {
            return fallback;
        }
        std::istringstream stream(found->second);
        double value = 0;
        if (!(stream >> value)) {
            bad_ = key;
        }
        return value;
    }
    std::string word(const std::string& key, const std::string& fallback) {
        used_.insert(key);
        const auto found = source_.settings.find(key);
        return found == source_.settings.end() ? fallback : found->second;
    }
    std::vector<double> numbers(const std::string& key, const std::string& fallback) {
        std::istringstream stream(word(key, fallback));
        std::vector<double> values;
        for (double value; stream >> value;) {
            values.push_back(value);
        }
        return values;
    }
    // A misspelt setting would otherwise be ignored without a word.
    bool check(std::string& error) const {
        if (!bad_.empty()) {
            error = "bad value for " + bad_;
            return false;
        }
        for (const auto& [key, value] : source_.settings) {
            if (!used_.count(key)) {
                error = "unknown setting " + key;
                return false;
            }
        }
        return true;
    }

  private:
    const InstrumentSource& source_;
    std::set<std::string> used_;
    std::string bad_;
};

double noteFrequency(int note) {
    return 440.0 * std::pow(2.0, (note - 58) / 12.0);
}

// Sets relative note and finetune so that the note `base` plays the sample at `rate`.
void tuneTo(SynthesisedInstrument& instrument, double rate, int base) {
    const double semitones = 12.0 * std::log2(rate / c4Rate) + 49 - base;
    instrument.relativeNote = static_cast<int>(std::lround(semitones));
    instrument.finetune = std::clamp(
        static_cast<int>(std::lround((semitones - instrument.relativeNote) * 128.0)), -128, 127);
}

// One-pole filters, enough for drums.
struct HighPass {
    double coefficient, previousIn = 0, previousOut = 0;
    HighPass(double cutoff, double rate) : coefficient(1.0 / (1.0 + 2 * pi * cutoff / rate)) {}
    double operator()(double in) {
        previousOut = coefficient * (previousOut + in - previousIn);
        previousIn = in;
        return previousOut;
    }
};
struct LowPass {
    double coefficient, state = 0;
    LowPass(double cutoff, double rate) : coefficient(1.0 - std::exp(-2 * pi * cutoff / rate)) {}
    double operator()(double in) { return state += coefficient * (in - state); }
};

std::vector<double> kick(Settings& s, double rate) {
    const double length = s.number("length", 0.45);
    const double start = s.number("pitchStart", 160), end = s.number("pitchEnd", 45);
    const double pitchDecay = s.number("pitchDecay", 0.035), decay = s.number("decay", 0.25);
    const double click = s.number("click", 0.4), drive = s.number("drive", 1.8);
    Noise noise(1);
    LowPass clickTone(3000, rate);
    std::vector<double> out(static_cast<std::size_t>(length * rate));
    double phase = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = n / rate;
        phase += 2 * pi * (end + (start - end) * std::exp(-t / pitchDecay)) / rate;
        const double body = std::sin(phase) * std::exp(-t / decay);
        const double snap = click * clickTone(noise.next()) * std::exp(-t / 0.004);
        out[n] = std::tanh(drive * (body + snap)) / std::tanh(drive);
    }
    return out;
}

std::vector<double> snare(Settings& s, double rate) {
    const double length = s.number("length", 0.3);
    const double tone = s.number("tone", 185), toneDecay = s.number("toneDecay", 0.05);
    const double toneLevel = s.number("toneLevel", 0.6), noiseLevel = s.number("noiseLevel", 0.8);
    const double noiseDecay = s.number("noiseDecay", 0.11);
    const double bright = s.number("brightness", 1200), dark = s.number("darkness", 9000);
    Noise noise(2);
    HighPass high(bright, rate);
    LowPass low(dark, rate);
    std::vector<double> out(static_cast<std::size_t>(length * rate));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = n / rate;
        const double body = toneLevel * std::exp(-t / toneDecay) *
                            (std::sin(2 * pi * tone * t) + 0.5 * std::sin(2 * pi * tone * 1.6 * t));
        out[n] = body + noiseLevel * std::exp(-t / noiseDecay) * low(high(noise.next()));
    }
    return out;
}

// Hats and cymbals: noise with a metallic cluster of square waves, high-passed.
std::vector<double> metal(Settings& s, double rate, std::uint32_t seed) {
    const double length = s.number("length", 0.1), decay = s.number("decay", 0.03);
    const double attack = s.number("attack", 0.0), metallic = s.number("metallic", 0.5);
    const double bright = s.number("brightness", 7000);
    static const double ratios[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    const double scale = s.number("metalPitch", 1.0);
    Noise noise(seed);
    HighPass high1(bright, rate), high2(bright, rate);
    std::vector<double> out(static_cast<std::size_t>(length * rate));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = n / rate;
        double cluster = 0;
        for (double ratio : ratios) {
            cluster += std::sin(2 * pi * ratio * scale * t) > 0 ? 1.0 : -1.0;
        }
        const double raw = (1 - metallic) * noise.next() + metallic * cluster / 6.0;
        const double shape = (attack > 0 ? std::min(1.0, t / attack) : 1.0) * std::exp(-t / decay);
        out[n] = high2(high1(raw)) * shape;
    }
    return out;
}

// Amplitude of harmonic h of the named wave, before filtering.
double waveHarmonic(const std::string& wave, double blend, int h) {
    const double saw = 1.0 / h;
    const double square = h % 2 ? 1.0 / h : 0.0;
    const double triangle = h % 2 ? 1.0 / (h * h) : 0.0;
    if (wave == "square") {
        return square;
    }
    if (wave == "triangle") {
        return triangle;
    }
    if (wave == "sine") {
        return h == 1 ? 1.0 : 0.0;
    }
    return (1 - blend) * saw + blend * square;  // "saw", blended toward square
}

double lowPassGain(double frequency, double cutoff, double resonance) {
    const double ratio = frequency / cutoff;
    const double bump = 1 + resonance * std::exp(-std::pow((ratio - 1) / 0.2, 2));
    return bump / std::sqrt(1 + std::pow(ratio, 4));
}

// A looped tone made of partials that all fit a whole number of times into the loop, so
// the loop joins without a click; detuned voices differ by whole cycles over the loop.
std::vector<double> tone(Settings& s, SynthesisedInstrument& instrument, int base,
                         std::string& error) {
    const double f0 = noteFrequency(base);
    const int cyclesPerSample = static_cast<int>(std::lround(nativeRate / f0));
    const double rate = cyclesPerSample * f0;
    tuneTo(instrument, rate, base);
    const std::string wave = s.word("wave", "saw");
    const double blend = s.number("blend", 0.0);
    const double cutoff = s.number("cutoff", 2000), resonance = s.number("resonance", 0.0);
    const int cycles = static_cast<int>(s.number("cycles", 100));
    const std::vector<double> voices = s.numbers("voices", "0");
    const double sub = s.number("sub", 0.0);
    const double head = s.number("head", 0.0), headCutoff = s.number("headCutoff", cutoff);
    if (cycles < 2 || cycles % 2 || voices.empty()) {
        error = "cycles must be even and voices not empty";
        return {};
    }
    const long long loop = static_cast<long long>(cycles) * cyclesPerSample;
    const long long headFrames = static_cast<long long>(head * rate);
    instrument.loopStart = static_cast<int>(headFrames);
    instrument.loopLength = static_cast<int>(loop);
    std::vector<double> out(static_cast<std::size_t>(headFrames + loop), 0.0);

    struct Partial {
        long long step;  // cycles over the loop
        double steady, bright, phase;
    };
    std::vector<Partial> partials;
    Noise phases(7);
    for (double voice : voices) {
        const long long voiceCycles = cycles + static_cast<long long>(voice);
        const double voiceFrequency = f0 * voiceCycles / cycles;
        for (int h = 1; h * voiceFrequency < highestPartial; ++h) {
            const double amplitude = waveHarmonic(wave, blend, h) / voices.size();
            if (amplitude == 0) {
                continue;
            }
            partials.push_back({h * voiceCycles,
                                amplitude * lowPassGain(h * voiceFrequency, cutoff, resonance),
                                amplitude * lowPassGain(h * voiceFrequency, headCutoff, resonance),
                                voices.size() > 1 ? pi * phases.next() : 0.0});
        }
    }
    if (sub > 0) {
        partials.push_back({cycles / 2, sub, sub, 0.0});
    }
    for (const Partial& partial : partials) {
        for (long long n = 0; n < static_cast<long long>(out.size()); ++n) {
            // The head brightens the attack and settles exactly where the loop begins.
            double amplitude = partial.steady;
            if (n < headFrames) {
                const double w = 1.0 - static_cast<double>(n) / headFrames;
                amplitude += (partial.bright - partial.steady) * w * w;
            }
            const double phase = 2 * pi * static_cast<double>((partial.step * n) % loop) / loop;
            out[static_cast<std::size_t>(n)] += amplitude * std::sin(phase + partial.phase);
        }
    }
    return out;
}

// A plucked tone that dies away: higher partials fade faster. Not looped.
std::vector<double> pluck(Settings& s, SynthesisedInstrument& instrument, int base) {
    const double f0 = noteFrequency(base);
    tuneTo(instrument, nativeRate, base);
    const std::string wave = s.word("wave", "saw");
    const double blend = s.number("blend", 0.0);
    const double length = s.number("length", 0.6), decay = s.number("decay", 0.25);
    const double damping = s.number("damping", 0.3), cutoff = s.number("cutoff", 4000);
    std::vector<double> out(static_cast<std::size_t>(length * nativeRate), 0.0);
    for (int h = 1; h * f0 < highestPartial; ++h) {
        const double amplitude = waveHarmonic(wave, blend, h) * lowPassGain(h * f0, cutoff, 0);
        if (amplitude == 0) {
            continue;
        }
        const double partialDecay = decay / (1 + damping * (h - 1));
        for (std::size_t n = 0; n < out.size(); ++n) {
            const double t = n / nativeRate;
            out[n] += amplitude * std::exp(-t / partialDecay) * std::sin(2 * pi * h * f0 * t);
        }
    }
    return out;
}

bool readEnvelope(Settings& s, SynthesisedInstrument& instrument, std::string& error) {
    std::istringstream points(s.word("envelope", ""));
    int previous = -1;
    for (std::string point; points >> point;) {
        const auto colon = point.find(':');
        int tick = -1, level = -1;
        try {
            tick = std::stoi(point.substr(0, colon));
            level = std::stoi(point.substr(colon + 1));
        } catch (...) {
        }
        if (colon == std::string::npos || tick <= previous || tick > 65535 || level < 0 ||
            level > 64) {
            error = "envelope points are tick:level, ticks rising, levels 0 to 64";
            return false;
        }
        instrument.envelope.emplace_back(tick, level);
        previous = tick;
    }
    if (instrument.envelope.size() > 12 ||
        (!instrument.envelope.empty() && instrument.envelope[0].first != 0)) {
        error = "an envelope has at most 12 points and starts at tick 0";
        return false;
    }
    instrument.sustainPoint = static_cast<int>(s.number("sustain", -1));
    if (instrument.sustainPoint >= static_cast<int>(instrument.envelope.size())) {
        error = "sustain names a missing envelope point";
        return false;
    }
    return true;
}

}  // namespace

bool synthesise(const InstrumentSource& source, SynthesisedInstrument& instrument,
                std::string& error) {
    Settings s(source);
    instrument.name = source.name;
    instrument.volume = static_cast<int>(s.number("volume", 64));
    instrument.panning = static_cast<int>(s.number("pan", 128));
    instrument.fadeout = static_cast<int>(s.number("fadeout", 0));
    const double level = s.number("level", 1.0);
    const std::vector<double> vibrato = s.numbers("vibrato", "0 0 0 0");
    const int base = noteNumber(s.word("base", "C-4"));
    if (base == 0 || vibrato.size() != 4 || instrument.volume < 0 || instrument.volume > 64 ||
        instrument.panning < 0 || instrument.panning > 255 || instrument.fadeout < 0 ||
        instrument.fadeout > 4095) {
        error = source.name + ": base note, vibrato, volume, pan or fadeout out of range";
        return false;
    }
    instrument.vibratoType = static_cast<int>(vibrato[0]);
    instrument.vibratoSweep = static_cast<int>(vibrato[1]);
    instrument.vibratoDepth = static_cast<int>(vibrato[2]);
    instrument.vibratoRate = static_cast<int>(vibrato[3]);
    if (!readEnvelope(s, instrument, error)) {
        error = source.name + ": " + error;
        return false;
    }

    std::vector<double> wave;
    if (source.kind == "kick" || source.kind == "snare" || source.kind == "hat" ||
        source.kind == "noise") {
        tuneTo(instrument, nativeRate, 49);
        wave = source.kind == "kick"    ? kick(s, nativeRate)
               : source.kind == "snare" ? snare(s, nativeRate)
                                        : metal(s, nativeRate, source.kind == "hat" ? 3 : 4);
    } else if (source.kind == "tone") {
        wave = tone(s, instrument, base, error);
    } else if (source.kind == "pluck") {
        wave = pluck(s, instrument, base);
    } else {
        error = "unknown kind " + source.kind;
    }
    if (!error.empty() || !s.check(error) || wave.empty()) {
        error = source.name + ": " + (error.empty() ? "no sound" : error);
        return false;
    }

    // Unlooped sounds fade over their last 2 ms so that they never end on a click.
    if (instrument.loopLength == 0) {
        const std::size_t fade = std::min<std::size_t>(wave.size(), 84);
        for (std::size_t i = 0; i < fade; ++i) {
            wave[wave.size() - 1 - i] *= static_cast<double>(i) / fade;
        }
    }
    double peak = 0;
    for (double value : wave) {
        peak = std::max(peak, std::abs(value));
    }
    const double gain = level * (peak > 0 ? 32000.0 / peak : 0.0);
    instrument.sample.resize(wave.size());
    for (std::size_t i = 0; i < wave.size(); ++i) {
        instrument.sample[i] =
            static_cast<std::int16_t>(std::clamp(std::lround(wave[i] * gain), -32767L, 32767L));
    }
    return true;
}
