// The release's .nfo for party names far longer than the settings take: the title is drawn
// and every line wrapped in time in proportion to the name, so the reported complexity is
// linear (a word longer than a line once took cubic time to cut).
#include <benchmark/benchmark.h>

#include <string>

#include "tools/makerelease/texts.h"

namespace {

party::Settings settingsNamed(std::string name) {
    party::Settings settings;
    settings.values = {{"party", name},
                       {"full name", name},
                       {"makers", "the crew"},
                       {"dates", "1 - 3 may 2027"},
                       {"place", std::move(name)},
                       {"title", "a title"}};
    return settings;
}

// One word of n letters, cut into lines in the title's letters and in plain text.
void OneLongWord(benchmark::State& state) {
    const release::Folder folder{settingsNamed(std::string(state.range(0), 'a')), {}, false, {}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(release::makeNfo(folder));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(OneLongWord)->RangeMultiplier(2)->Range(1 << 10, 1 << 14)->Complexity();

// n dots: characters the title's letters draw narrow, many to a line.
void Dots(benchmark::State& state) {
    const release::Folder folder{settingsNamed(std::string(state.range(0), '.')), {}, false, {}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(release::makeNfo(folder));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(Dots)->RangeMultiplier(2)->Range(1 << 10, 1 << 14)->Complexity();

}  // namespace

BENCHMARK_MAIN();
