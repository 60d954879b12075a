// The native kit's offline rendering of a module, as raw 16-bit stereo on standard output,
// for the web page's test to compare with what its worklet plays.
//   render_pcm MODULE RATE SECONDS
#include <cstdio>
#include <cstdlib>

#include "sound/sound.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: render_pcm MODULE RATE SECONDS\n", stderr);
        return 2;
    }
    const bool rendered = renderModule(
        argv[1], std::atoi(argv[2]), std::atof(argv[3]),
        [](const std::int16_t* samples, int frames) {
            std::fwrite(samples, sizeof *samples, static_cast<std::size_t>(frames) * 2, stdout);
        });
    return rendered ? 0 : 1;
}
