/* The worklet's player: libxmp loads the module from memory and mixes it, 16-bit stereo at the
 * audio context's rate, exactly as the native kit does (xmp_start_player with no flags,
 * xmp_play_buffer looping for ever or stopping at the end). */
#include <stdlib.h>
#include <xmp.h>

#define MOST_FRAMES 4096

static xmp_context context;
static short mix[MOST_FRAMES * 2];

/* Room for the module's bytes, which the worklet copies in. */
void* music_buffer(int size) {
    return malloc((size_t)size);
}

/* 0 when the module loaded and the player started; the bytes are freed either way. */
int music_start(void* bytes, int size, int rate) {
    int result;
    if (context == NULL) {
        context = xmp_create_context();
    }
    result = xmp_load_module_from_memory(context, bytes, size);
    free(bytes);
    if (result != 0) {
        return result;
    }
    return xmp_start_player(context, rate, 0);
}

/* The next frames of the mix (at most MOST_FRAMES), interleaved left and right; silence once
 * a module that does not loop has ended. */
short* music_render(int frames, int loop) {
    if (frames > MOST_FRAMES) {
        frames = MOST_FRAMES;
    }
    if (xmp_play_buffer(context, mix, frames * 4, loop ? 0 : 1) != 0) {
        int i;
        for (i = 0; i < frames * 2; ++i) {
            mix[i] = 0;
        }
    }
    return mix;
}
