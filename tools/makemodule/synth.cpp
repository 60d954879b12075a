/*
 * Turns an instrument's written settings into 16-bit sample frames, with the tuning, loop,
 * envelope and vibrato that go with them. synthesise() reads the settings common to all kinds,
 * lets one generator make the waveform, then checks, fades, scales and rounds it. A single
 * Settings object passes through these steps and remembers which settings were asked for and the
 * first bad value, so its check() has to follow the generator. Generators work in doubles at any
 * loudness, because scaling comes last. Tones and plucks also draw on a budget of synthesis steps
 * that the caller holds.
 */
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
    // The seed must not be 0, which xorshift maps to itself. From any other seed the state stays
    // between 1 and 2^32 - 1, so next() lies strictly between -1 and 1.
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

// Longer sounds than this are refused before any is made.
constexpr double maxSeconds = 10.0;
constexpr double maxFrequency = 20000.0;

enum class Whole { no, yes };

// Keeps a reference to the source, which has to outlive it. After a refusal number() still returns
// its fallback, so a generator can go on reading and the fault is reported once, by check().
class Settings {
  public:
    explicit Settings(const InstrumentSource& source) : source_(source) {}
    // The value, or fallback when it is not given; a value outside low to high, or not a
    // number (or not whole when it must be), makes check() fail.
    double number(const std::string& key, double fallback, double low, double high,
                  Whole whole = Whole::no) {
        // numbers() is called even when the key is missing, because that marks the key as used. An
        // absent key then gives the fallback with no range test, while a setting with no word or
        // several, such as "1 2", is refused.
        const std::vector<double> values = numbers(key, "", low, high, whole);
        if (!source_.settings.count(key)) {
            return fallback;
        }
        if (values.size() != 1) {
            refuse(key, low, high, whole);
            return fallback;
        }
        return values[0];
    }
    std::string word(const std::string& key, const std::string& fallback) {
        used_.insert(key);
        const auto found = source_.settings.find(key);
        return found == source_.settings.end() ? fallback : found->second;
    }
    // Every word of the setting as a number in range; refused values are left out.
    std::vector<double> numbers(const std::string& key, const std::string& fallback, double low,
                                double high, Whole whole = Whole::no) {
        std::istringstream stream(word(key, fallback));
        std::vector<double> values;
        for (std::string text; stream >> text;) {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // strtod leaves end at the first character it could not use, so anything but the
            // closing zero byte means the text is not wholly a number. The range test is a negated
            // one so that "nan", for which both comparisons are false, is refused too.
            if (*end != '\0' || !(value >= low && value <= high) ||
                (whole == Whole::yes && value != std::floor(value))) {
                refuse(key, low, high, whole);
                continue;
            }
            values.push_back(value);
        }
        return values;
    }
    void refuse(const std::string& key, double low, double high, Whole whole) {
        // The first refusal stays; later ones do not overwrite it, so the key and the message
        // belong together.
        if (bad_.empty()) {
            bad_ = key;
            std::ostringstream range;
            range << key << " must be " << (whole == Whole::yes ? "a whole number" : "a number")
                  << " from " << low << " to " << high;
            badMessage_ = range.str();
        }
    }
    // A misspelt setting would otherwise be ignored without a word.
    bool check(SongProblem& problem) const {
        if (!bad_.empty()) {
            problem = {lineOf(bad_), badMessage_};
            return false;
        }
        // used_ is filled by the readers, so a setting that belongs to another kind, such as
        // "click" on a snare, counts as unknown here. Calling this before the generator has read
        // its settings would refuse good ones.
        for (const auto& [key, value] : source_.settings) {
            if (!used_.count(key)) {
                problem = {lineOf(key), "unknown setting " + key};
                return false;
            }
        }
        return true;
    }
    bool refused() const { return !bad_.empty(); }
    int lineOf(const std::string& key) const {
        // A setting that was not written has no line of its own, so a problem with its fallback is
        // put on the instrument's statement.
        const auto found = source_.settingLines.find(key);
        return found == source_.settingLines.end() ? source_.line : found->second;
    }

  private:
    const InstrumentSource& source_;
    std::set<std::string> used_;
    std::string bad_, badMessage_;
};

constexpr std::size_t maxVoices = 16;

std::string tooLong(long long frames) {
    return "a sample of " + std::to_string(frames) + " frames, more than " +
           std::to_string(maxSampleFrames);
}

std::string tooMuchWork(std::size_t partials, std::size_t frames) {
    return std::to_string(partials) + " partials over " + std::to_string(frames) +
           " frames, more than the song's " + std::to_string(maxSynthesisSteps) +
           " steps of synthesis allow";
}

// Takes steps from what the song has left; false, taking none, when too few are left.
bool spend(long long& budget, long long steps) {
    // An amount equal to what is left is still granted and brings the budget to exactly 0.
    if (steps > budget) {
        return false;
    }
    budget -= steps;
    return true;
}

double noteFrequency(int note) {
    // Note 58 is A-4 (4 * 12 + 9 + 1), at 440 Hz, and twelve notes double the frequency. C-4, note
    // 49, comes to about 261.63 Hz.
    return 440.0 * std::pow(2.0, (note - 58) / 12.0);
}

// Sets relative note and finetune so that the note `base` plays the sample at `rate`.
void tuneTo(SynthesisedInstrument& instrument, double rate, int base) {
    // At c4Rate and base C-4 (49) this is 0. At nativeRate it is 28 for C-4 and 16 for C-5 (61),
    // since a higher base needs less transposing. What rounding leaves over goes into finetune, in
    // 128ths of a semitone.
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
        // Only the change between inputs is added, so a steady level dies away. Both filters carry
        // state from frame to frame: feed them in order, and give each sound its own.
        previousOut = coefficient * (previousOut + in - previousIn);
        previousIn = in;
        return previousOut;
    }
};
struct LowPass {
    double coefficient, state = 0;
    // For a positive cutoff and rate the coefficient lies between 0 and 1, so state moves part of
    // the way toward each input and does not overshoot.
    LowPass(double cutoff, double rate) : coefficient(1.0 - std::exp(-2 * pi * cutoff / rate)) {}
    double operator()(double in) { return state += coefficient * (in - state); }
};

std::vector<double> kick(Settings& s, double rate) {
    const double length = s.number("length", 0.45, 0.001, maxSeconds);
    const double start = s.number("pitchStart", 160, 1, maxFrequency),
                 end = s.number("pitchEnd", 45, 1, maxFrequency);
    const double pitchDecay = s.number("pitchDecay", 0.035, 0.0001, 60),
                 decay = s.number("decay", 0.25, 0.0001, 60);
    const double click = s.number("click", 0.4, 0, 10), drive = s.number("drive", 1.8, 0.01, 100);
    Noise noise(1);
    LowPass clickTone(3000, rate);
    std::vector<double> out(static_cast<std::size_t>(length * rate));
    double phase = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = n / rate;
        // The pitch falls while the drum sounds, so the phase is summed frame by frame;
        // multiplying the current pitch by t would give a wrong sweep. With the defaults it starts
        // at 160 Hz and after 0.035 s is at 45 + 115 / e, about 87 Hz.
        phase += 2 * pi * (end + (start - end) * std::exp(-t / pitchDecay)) / rate;
        const double body = std::sin(phase) * std::exp(-t / decay);
        const double snap = click * clickTone(noise.next()) * std::exp(-t / 0.004);
        // Dividing by tanh(drive) keeps an input of 1 at 1 however hard the drive bends the curve.
        // The lower limit of 0.01 on drive keeps the divisor away from 0.
        out[n] = std::tanh(drive * (body + snap)) / std::tanh(drive);
    }
    return out;
}

std::vector<double> snare(Settings& s, double rate) {
    const double length = s.number("length", 0.3, 0.001, maxSeconds);
    const double tone = s.number("tone", 185, 1, maxFrequency),
                 toneDecay = s.number("toneDecay", 0.05, 0.0001, 60);
    const double toneLevel = s.number("toneLevel", 0.6, 0, 10),
                 noiseLevel = s.number("noiseLevel", 0.8, 0, 10);
    const double noiseDecay = s.number("noiseDecay", 0.11, 0.0001, 60);
    const double bright = s.number("brightness", 1200, 1, maxFrequency),
                 dark = s.number("darkness", 9000, 1, maxFrequency);
    Noise noise(2);
    HighPass high(bright, rate);
    LowPass low(dark, rate);
    std::vector<double> out(static_cast<std::size_t>(length * rate));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = n / rate;
        // Two sines, the second at 1.6 times the pitch and half the level, fade together. The
        // noise is added with its own decay, so it can outlast them, as it does with the defaults
        // of 0.11 s against 0.05 s.
        const double body = toneLevel * std::exp(-t / toneDecay) *
                            (std::sin(2 * pi * tone * t) + 0.5 * std::sin(2 * pi * tone * 1.6 * t));
        out[n] = body + noiseLevel * std::exp(-t / noiseDecay) * low(high(noise.next()));
    }
    return out;
}

// Hats and cymbals: noise with a metallic cluster of square waves, high-passed.
std::vector<double> metal(Settings& s, double rate, std::uint32_t seed) {
    const double length = s.number("length", 0.1, 0.001, maxSeconds),
                 decay = s.number("decay", 0.03, 0.0001, 60);
    const double attack = s.number("attack", 0.0, 0, maxSeconds),
                 metallic = s.number("metallic", 0.5, 0, 1);
    const double bright = s.number("brightness", 7000, 1, maxFrequency);
    // These are frequencies in hertz when metalPitch is 1, as they are multiplied by t in seconds.
    static const double ratios[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    const double scale = s.number("metalPitch", 1.0, 0.01, 100);
    Noise noise(seed);
    HighPass high1(bright, rate), high2(bright, rate);
    std::vector<double> out(static_cast<std::size_t>(length * rate));
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = n / rate;
        double cluster = 0;
        for (double ratio : ratios) {
            // The sign of a sine makes a square wave. Each adds 1 or -1, so dividing the sum of
            // six by 6 keeps the cluster between -1 and 1, the same range as the noise it is mixed
            // with.
            cluster += std::sin(2 * pi * ratio * scale * t) > 0 ? 1.0 : -1.0;
        }
        const double raw = (1 - metallic) * noise.next() + metallic * cluster / 6.0;
        // The attack is a straight rise from 0 laid over the decay. Without the test, an attack of
        // 0 would divide 0 by 0 on the first frame.
        const double shape = (attack > 0 ? std::min(1.0, t / attack) : 1.0) * std::exp(-t / decay);
        // Two filters in a row cut the lows more steeply than one. The shape is applied after
        // them, so the filters see noise of constant strength.
        out[n] = high2(high1(raw)) * shape;
    }
    return out;
}

// The wave of a tone or pluck; empty, with the problem, when it is none of those known.
std::string waveOf(Settings& s, SongProblem& problem) {
    const std::string wave = s.word("wave", "saw");
    if (wave != "saw" && wave != "square" && wave != "triangle" && wave != "sine") {
        problem = {s.lineOf("wave"), "wave is saw, square, triangle or sine"};
        return {};
    }
    return wave;
}

// Amplitude of harmonic h of the named wave, before filtering.
double waveHarmonic(const std::string& wave, double blend, int h) {
    // The saw has each harmonic at 1/h, the square the odd ones, the triangle the odd ones at
    // 1/h^2. blend acts on the saw alone: at 0.5, harmonic 2 drops from 1/2 to 1/4 while harmonic
    // 3 stays at 1/3.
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
    // The bump is centred on the cutoff. With resonance 0 the gain there is 1/sqrt(2), about 0.71,
    // and an octave higher 1/sqrt(17), about 0.24; resonance 1 doubles the gain at the cutoff
    // itself.
    const double bump = 1 + resonance * std::exp(-std::pow((ratio - 1) / 0.2, 2));
    return bump / std::sqrt(1 + std::pow(ratio, 4));
}

// A looped tone made of partials that all fit a whole number of times into the loop, so
// the loop joins without a click; detuned voices differ by whole cycles over the loop.
std::vector<double> tone(Settings& s, SynthesisedInstrument& instrument, int base,
                         long long& budget, SongProblem& problem) {
    const double f0 = noteFrequency(base);
    // This is the number of frames in one cycle of the base note, rounded to a whole number so
    // that cycles fill the loop exactly. For C-4, 42147 / 261.63 rounds to 161, and the rate
    // becomes 161 * 261.63, about 42122. tuneTo() makes up the difference with a finetune of -1.
    const int cyclesPerSample = static_cast<int>(std::lround(nativeRate / f0));
    const double rate = cyclesPerSample * f0;
    tuneTo(instrument, rate, base);
    const std::string wave = waveOf(s, problem);
    if (wave.empty()) {
        return {};
    }
    const double blend = s.number("blend", 0.0, 0, 1);
    const double cutoff = s.number("cutoff", 2000, 1, maxFrequency),
                 resonance = s.number("resonance", 0.0, 0, 10);
    const int cycles = static_cast<int>(s.number("cycles", 100, 2, 1000, Whole::yes));
    // Voices are offsets in cycles over the loop. The lower limit leaves each voice at least half
    // of cycles, hence a frequency above 0, without which the harmonic loop below would not end.
    const std::vector<double> voices =
        s.numbers("voices", "0", -(cycles / 2), cycles / 2, Whole::yes);
    const double sub = s.number("sub", 0.0, 0, 10);
    const double head = s.number("head", 0.0, 0, maxSeconds),
                 headCutoff = s.number("headCutoff", cutoff, 1, maxFrequency);
    if (s.refused()) {
        return {};
    }
    // The sub partial runs at cycles / 2, an octave below the base, and an odd count would not
    // halve exactly. The test applies whether or not sub is used.
    if (cycles % 2) {
        problem = {s.lineOf("cycles"), "cycles must be even"};
        return {};
    }
    if (voices.empty() || voices.size() > maxVoices) {
        problem = {s.lineOf("voices"), "1 to " + std::to_string(maxVoices) + " voices"};
        return {};
    }
    // With 100 cycles of 161 frames the loop has 16100 frames. The size is tested before the
    // buffer is made.
    const long long loop = static_cast<long long>(cycles) * cyclesPerSample;
    const long long headFrames = static_cast<long long>(head * rate);
    if (headFrames + loop > maxSampleFrames) {
        problem = {s.lineOf("cycles"), tooLong(headFrames + loop)};
        return {};
    }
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
        // With 100 cycles, voice 1 makes 101 in the same loop, so it sounds 1% sharp and still
        // ends where it began.
        const long long voiceCycles = cycles + static_cast<long long>(voice);
        const double voiceFrequency = f0 * voiceCycles / cycles;
        for (int h = 1; h * voiceFrequency < highestPartial; ++h) {
            const double amplitude = waveHarmonic(wave, blend, h) / voices.size();
            // Skipping silent harmonics, such as the square's even ones, saves budget. It also
            // skips a draw from phases, so changing this test would change the phases of the
            // partials that follow.
            if (amplitude == 0) {
                continue;
            }
            // A single voice starts all its partials at phase 0. Several voices get scattered
            // phases, without which they would all start in step at the first frame.
            partials.push_back({h * voiceCycles,
                                amplitude * lowPassGain(h * voiceFrequency, cutoff, resonance),
                                amplitude * lowPassGain(h * voiceFrequency, headCutoff, resonance),
                                voices.size() > 1 ? pi * phases.next() : 0.0});
        }
    }
    if (sub > 0) {
        partials.push_back({cycles / 2, sub, sub, 0.0});
    }
    // The cost is one step per partial per frame. A single C-4 saw voice has 42 partials below the
    // limit, so 16100 frames take 676200 steps.
    if (!spend(budget,
               static_cast<long long>(partials.size()) * static_cast<long long>(out.size()))) {
        problem = {s.lineOf("voices"), tooMuchWork(partials.size(), out.size())};
        return {};
    }
    for (const Partial& partial : partials) {
        for (long long n = 0; n < static_cast<long long>(out.size()); ++n) {
            // The head brightens the attack and settles exactly where the loop begins.
            double amplitude = partial.steady;
            if (n < headFrames) {
                // w falls from 1 at the first frame toward 0 at headFrames, and squaring it
                // flattens the end. Frames inside the loop use the steady amplitude alone, so each
                // pass sounds the same.
                const double w = 1.0 - static_cast<double>(n) / headFrames;
                amplitude += (partial.bright - partial.steady) * w * w;
            }
            // The remainder is taken in whole numbers, so frames n and n + loop get exactly the
            // same phase and precision does not suffer as n grows. This is what makes the loop
            // join.
            const double phase = 2 * pi * static_cast<double>((partial.step * n) % loop) / loop;
            out[static_cast<std::size_t>(n)] += amplitude * std::sin(phase + partial.phase);
        }
    }
    return out;
}

// A plucked tone that dies away: higher partials fade faster. Not looped.
std::vector<double> pluck(Settings& s, SynthesisedInstrument& instrument, int base,
                          long long& budget, SongProblem& problem) {
    const double f0 = noteFrequency(base);
    tuneTo(instrument, nativeRate, base);
    const std::string wave = waveOf(s, problem);
    if (wave.empty()) {
        return {};
    }
    const double blend = s.number("blend", 0.0, 0, 1);
    const double length = s.number("length", 0.6, 0.001, maxSeconds),
                 decay = s.number("decay", 0.25, 0.0001, 60);
    const double damping = s.number("damping", 0.3, 0, 100),
                 cutoff = s.number("cutoff", 4000, 1, maxFrequency);
    const auto frames = static_cast<std::size_t>(length * nativeRate);
    // An upper bound on the harmonics, with silent ones included: C-4 counts 43 where the loop
    // below runs to 42. The budget is therefore charged at least the work done.
    const auto partials = static_cast<std::size_t>(highestPartial / f0) + 1;
    if (s.refused()) {
        return {};
    }
    if (!spend(budget, static_cast<long long>(partials * frames))) {
        problem = {s.lineOf("length"), tooMuchWork(partials, frames)};
        return {};
    }
    std::vector<double> out(frames, 0.0);
    for (int h = 1; h * f0 < highestPartial; ++h) {
        const double amplitude = waveHarmonic(wave, blend, h) * lowPassGain(h * f0, cutoff, 0);
        if (amplitude == 0) {
            continue;
        }
        // With decay 0.25 and damping 0.3, harmonic 1 fades over 0.25 s and harmonic 5 over 0.25 /
        // 2.2, about 0.11 s.
        const double partialDecay = decay / (1 + damping * (h - 1));
        for (std::size_t n = 0; n < out.size(); ++n) {
            const double t = n / nativeRate;
            out[n] += amplitude * std::exp(-t / partialDecay) * std::sin(2 * pi * h * f0 * t);
        }
    }
    return out;
}

bool readEnvelope(Settings& s, SynthesisedInstrument& instrument, SongProblem& problem) {
    std::istringstream points(s.word("envelope", ""));
    int previous = -1;
    for (std::string point; points >> point;) {
        const auto colon = point.find(':');
        // A failed stoi leaves -1 in tick or level, and the test below refuses either, which is
        // why the catch can be empty. The colon needs its own test: without one, both calls would
        // read the whole word.
        int tick = -1, level = -1;
        try {
            tick = std::stoi(point.substr(0, colon));
            level = std::stoi(point.substr(colon + 1));
        } catch (...) {
        }
        if (colon == std::string::npos || tick <= previous || tick > 65535 || level < 0 ||
            level > 64) {
            problem = {s.lineOf("envelope"),
                       "envelope points are tick:level, ticks rising, levels 0 to 64"};
            return false;
        }
        instrument.envelope.emplace_back(tick, level);
        previous = tick;
    }
    // Ticks rise strictly from previous, which starts at -1 so that tick 0 can come first. The two
    // remaining rules are tested once all points are in.
    if (instrument.envelope.size() > 12 ||
        (!instrument.envelope.empty() && instrument.envelope[0].first != 0)) {
        problem = {s.lineOf("envelope"), "an envelope has at most 12 points and starts at tick 0"};
        return false;
    }
    instrument.sustainPoint = static_cast<int>(s.number("sustain", -1, -1, 11, Whole::yes));
    // -1 means no sustain and passes even with an empty envelope. The size is cast to int because,
    // compared with an unsigned size, -1 would turn into a huge number and be refused.
    if (instrument.sustainPoint >= static_cast<int>(instrument.envelope.size())) {
        problem = {s.lineOf("sustain"), "sustain names a missing envelope point"};
        return false;
    }
    return true;
}

}  // namespace

bool synthesise(const InstrumentSource& source, SynthesisedInstrument& instrument,
                long long& budget, SongProblem& problem) {
    Settings s(source);
    problem = {source.line, ""};
    // Puts the instrument's name before the message. By the time of a failure the instrument may
    // be partly filled, and steps already spent are not given back.
    auto fail = [&](const SongProblem& found) {
        problem = {found.line, source.name + ": " + found.message};
        return false;
    };
    instrument.name = source.name;
    instrument.volume = static_cast<int>(s.number("volume", 64, 0, 64, Whole::yes));
    instrument.panning = static_cast<int>(s.number("pan", 128, 0, 255, Whole::yes));
    instrument.fadeout = static_cast<int>(s.number("fadeout", 0, 0, 4095, Whole::yes));
    const double level = s.number("level", 1.0, 0, 10);
    const std::vector<double> vibrato = s.numbers("vibrato", "0 0 0 0", 0, 255, Whole::yes);
    const int base = noteNumber(s.word("base", "C-4"));
    if (base == 0) {
        return fail({s.lineOf("base"), "base must be a note from C-0 to B-7"});
    }
    // numbers() drops refused words, so a bad one leaves fewer than four values and is reported
    // here, before check(). The size is tested first because the other tests index the values.
    if (vibrato.size() != 4 || vibrato[0] > 3 || vibrato[2] > 15 || vibrato[3] > 63) {
        return fail(
            {s.lineOf("vibrato"), "vibrato is type 0-3, sweep 0-255, depth 0-15 and rate 0-63"});
    }
    instrument.vibratoType = static_cast<int>(vibrato[0]);
    instrument.vibratoSweep = static_cast<int>(vibrato[1]);
    instrument.vibratoDepth = static_cast<int>(vibrato[2]);
    instrument.vibratoRate = static_cast<int>(vibrato[3]);
    SongProblem found{source.line, ""};
    if (!readEnvelope(s, instrument, found)) {
        return fail(found);
    }

    std::vector<double> wave;
    if (source.kind == "kick" || source.kind == "snare" || source.kind == "hat" ||
        source.kind == "noise") {
        // Drums are tuned to C-4 whatever base says: nativeRate with note 49 gives relative note
        // 28 and finetune 0.
        tuneTo(instrument, nativeRate, 49);
        wave = source.kind == "kick"    ? kick(s, nativeRate)
               : source.kind == "snare" ? snare(s, nativeRate)
                                        : metal(s, nativeRate, source.kind == "hat" ? 3 : 4);
    } else if (source.kind == "tone") {
        wave = tone(s, instrument, base, budget, found);
    } else if (source.kind == "pluck") {
        wave = pluck(s, instrument, base, budget, found);
    } else {
        return fail({source.line, "unknown kind " + source.kind});
    }
    // A generator's own message goes first. If it returned nothing because a value was refused, it
    // left no message, and check() supplies it; the empty wave must not be judged before that.
    if (!found.message.empty() || !s.check(found)) {
        return fail(found);
    }
    if (wave.empty()) {
        return fail({source.line, "no sound"});
    }

    // Unlooped sounds fade over their last 2 ms so that they never end on a click.
    if (instrument.loopLength == 0) {
        // 84 frames at about 42147 a second are 2 ms. The last frame is multiplied by 0 and the
        // 84th from the end by 83/84. A looped tone is left alone, as a fade would break its join.
        const std::size_t fade = std::min<std::size_t>(wave.size(), 84);
        for (std::size_t i = 0; i < fade; ++i) {
            wave[wave.size() - 1 - i] *= static_cast<double>(i) / fade;
        }
    }
    double peak = 0;
    for (double value : wave) {
        peak = std::max(peak, std::abs(value));
    }
    // The peak is brought to 32000 times level, so level 1 leaves a little headroom and level 2
    // clips the loudest parts. A wave of pure silence gets gain 0 instead of a division by 0.
    const double gain = level * (peak > 0 ? 32000.0 / peak : 0.0);
    instrument.sample.resize(wave.size());
    for (std::size_t i = 0; i < wave.size(); ++i) {
        // The clamp has to come before the cast, since a level above 1 can exceed 16 bits. lround
        // returns a long, so the limits are written as longs for clamp to accept them.
        instrument.sample[i] =
            static_cast<std::int16_t>(std::clamp(std::lround(wave[i] * gain), -32767L, 32767L));
    }
    return true;
}
