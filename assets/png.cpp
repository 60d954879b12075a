#include <fcntl.h>
#include <spng.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/assets.h"

namespace {

// One row of the picture as red, green, blue bytes, each pixel repeated scale times. The
// factor is a template argument so the inner loop has no count to test.
template <int scale>
void expandRow(const Pixel* pixels, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x) {
        const Pixel p = pixels[x];
        for (int k = 0; k < scale; ++k) {
            out[0] = static_cast<std::uint8_t>(p >> 16);
            out[1] = static_cast<std::uint8_t>(p >> 8);
            out[2] = static_cast<std::uint8_t>(p);
            out += 3;
        }
    }
}

using RowExpander = void (*)(const Pixel*, int, std::uint8_t*);

RowExpander rowExpander(int scale) {
    switch (scale) {
        case 1:
            return expandRow<1>;
        case 2:
            return expandRow<2>;
        case 3:
            return expandRow<3>;
        case 4:
            return expandRow<4>;
        default:
            return nullptr;
    }
}

int writeToFile(spng_ctx*, void* user, void* data, std::size_t length) {
    return std::fwrite(data, length, 1, static_cast<std::FILE*>(user)) == 1 ? 0 : SPNG_IO_ERROR;
}

bool encode(std::FILE* file, const Pixel* pixels, int width, int height, int scale) {
    const RowExpander expand = rowExpander(scale);
    if (expand == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * scale * 3);
    spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
    if (png == nullptr) {
        return false;
    }
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(width * scale);
    header.height = static_cast<std::uint32_t>(height * scale);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    // Measured on the intro's frames (see bench/RESULTS.md): zlib level 2 with no row filter
    // beats every filter and their per-row choice in both size and time, as the pictures are
    // flat colours and repeating texture. Rows repeated by the scale take the "up" filter,
    // which leaves them all zeros. The filter choice must include "up" from the start, or the
    // library makes no room for filtered rows.
    bool good = spng_set_png_stream(png, writeToFile, file) == 0 &&
                spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, 2) == 0 &&
                spng_set_option(png, SPNG_FILTER_CHOICE,
                                SPNG_FILTER_CHOICE_NONE | SPNG_FILTER_CHOICE_UP) == 0 &&
                spng_set_ihdr(png, &header) == 0 &&
                spng_encode_image(png, nullptr, 0, SPNG_FMT_PNG,
                                  SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == 0;
    int status = 0;
    for (int y = 0; good && y < height; ++y) {
        expand(pixels + static_cast<std::size_t>(y) * width, width, row.data());
        for (int k = 0; good && k < scale; ++k) {
            // A hint only: whichever filter a row gets is named in it, so any choice decodes.
            spng_set_option(png, SPNG_FILTER_CHOICE,
                            k == 0 ? SPNG_FILTER_CHOICE_NONE : SPNG_FILTER_CHOICE_UP);
            status = spng_encode_row(png, row.data(), row.size());
            good = status == 0 || status == SPNG_EOI;
        }
    }
    spng_ctx_free(png);
    return good && status == SPNG_EOI;
}

// A name beside path that no other writer of this process or another uses.
std::string partName(const char* path) {
    static std::atomic<unsigned> count{0};
    return std::string(path) + ".part-" + std::to_string(getpid()) + "-" + std::to_string(count++);
}

}  // namespace

int createPartFile(const char* part) {
    return open(part, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

std::string writePngBeside(const char* path, const Pixel* pixels, int width, int height,
                           int scale) {
    if (width <= 0 || height <= 0 || width > (1 << 16) || height > (1 << 16)) {
        return {};
    }
    const std::string part = partName(path);
    const int descriptor = createPartFile(part.c_str());
    if (descriptor < 0) {
        return {};
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
        unlink(part.c_str());
        return {};
    }
    const bool encoded = encode(file, pixels, width, height, scale);
    const bool closed = std::fclose(file) == 0;
    if (!encoded || !closed) {
        unlink(part.c_str());
        return {};
    }
    return part;
}

bool writePng(const char* path, const Pixel* pixels, int width, int height, int scale) {
    // Written whole beside the target and then renamed over it, so a failed write never
    // leaves a half picture where a good one was.
    const std::string part = writePngBeside(path, pixels, width, height, scale);
    if (part.empty()) {
        return false;
    }
    if (std::rename(part.c_str(), path) != 0) {
        unlink(part.c_str());
        return false;
    }
    return true;
}
