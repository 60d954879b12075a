/*
 * Reads a whole file into memory, has libspng decode it to three bytes a pixel and packs these
 * into one Pixel each; when a libspng call fails or the format is another, the picture returned
 * stays empty, 0 by 0.
 */
#include "tests/support/png_reader.h"

#include <spng.h>

#include <fstream>
#include <iterator>

PngPicture readPng(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
    PngPicture picture;
    spng_ctx* png = spng_ctx_new(0);
    spng_ihdr header{};
    std::size_t size = 0;
    std::vector<std::uint8_t> rgb;
    if (png != nullptr && spng_set_png_buffer(png, file.data(), file.size()) == 0 &&
        spng_get_ihdr(png, &header) == 0 && header.color_type == SPNG_COLOR_TYPE_TRUECOLOR &&
        header.bit_depth == 8 && spng_decoded_image_size(png, SPNG_FMT_RGB8, &size) == 0) {
        rgb.resize(size);
        if (spng_decode_image(png, rgb.data(), size, SPNG_FMT_RGB8, 0) != 0) {
            rgb.clear();
        }
    }
    spng_ctx_free(png);
    if (!rgb.empty()) {
        picture.width = static_cast<int>(header.width);
        picture.height = static_cast<int>(header.height);
        picture.pixels.resize(rgb.size() / 3);
        for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
            // Red goes to bits 16 to 23, green to 8 to 15 and blue to 0 to 7: the bytes 0x12,
            // 0x34, 0x56 make 0x123456.
            picture.pixels[i] =
                Pixel{rgb[3 * i]} << 16 | Pixel{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
        }
    }
    return picture;
}
