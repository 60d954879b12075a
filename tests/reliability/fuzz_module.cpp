// libFuzzer target: any bytes given to the sound kit as a module are refused or played
// harmlessly. Built with clang's -fsanitize=fuzzer, address and undefined.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sound/sound.h"

namespace {

// The module player is a system library without coverage marks, so the search would see only
// the kit's few branches and drop every input that loads. A branch for each loudness band of
// what was played keeps loadable variants of different sound in the corpus.
[[gnu::noinline]] int markLoudness(int band) {
    switch (band) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 2:
            return 3;
        case 3:
            return 4;
        case 4:
            return 5;
        case 5:
            return 6;
        case 6:
            return 7;
        default:
            return 8;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int peak = 0;
    // A few blocks at the lowest rate reach the mixer's first rows without slowing the search.
    const bool played = renderModuleFromMemory(data, size, 8000, 0.1,
                                               [&peak](const std::int16_t* samples, int frames) {
                                                   for (int i = 0; i < frames * 2; ++i) {
                                                       const int level = std::abs(int{samples[i]});
                                                       peak = level > peak ? level : peak;
                                                   }
                                               });
    if (played) {
        markLoudness(peak >> 12);
    }
    return 0;
}
