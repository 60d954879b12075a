// Writes the Windows program's icon from the title picture:
//   makeicon <title.png> <invitation.ico>
// The icon is the party's icon (tools/party/icon.h) at 16, 32, 48 and 256 pixels, so the same
// picture always gives the same bytes. The small sizes are plain bitmaps, which every Windows
// reads; the 256 one is PNG-compressed, as Windows takes it since Vista.
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tools/party/files.h"
#include "tools/party/icon.h"

namespace {

constexpr int iconSizes[] = {16, 32, 48, 256};
// Sizes from here up are stored as PNG.
constexpr int pngFromSize = 256;
// Far beyond any title picture the build makes.
constexpr std::uintmax_t mostPictureBytes = 64u << 20;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;  // row 0 at the top
};

std::optional<Picture> decode(const std::string& file, const std::string& path,
                              std::string& error) {
    spng_ctx* png = spng_ctx_new(0);
    if (png == nullptr) {
        error = "out of memory";
        return std::nullopt;
    }
    Picture picture;
    std::vector<std::uint8_t> rgb;
    spng_ihdr header{};
    std::size_t size = 0;
    int status = spng_set_png_buffer(png, file.data(), file.size());
    if (status == 0) {
        status = spng_get_ihdr(png, &header);
    }
    if (status == 0) {
        status = spng_decoded_image_size(png, SPNG_FMT_RGB8, &size);
    }
    if (status == 0) {
        picture.width = static_cast<int>(header.width);
        picture.height = static_cast<int>(header.height);
        rgb.resize(size);
        status = spng_decode_image(png, rgb.data(), size, SPNG_FMT_RGB8, 0);
    }
    spng_ctx_free(png);
    if (status != 0) {
        error = path + ": not a PNG picture this tool reads (" + spng_strerror(status) + ")";
        return std::nullopt;
    }
    for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) {
        picture.pixels.push_back(static_cast<Pixel>(rgb[at]) << 16 |
                                 static_cast<Pixel>(rgb[at + 1]) << 8 | rgb[at + 2]);
    }
    return picture;
}

void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// A bitmap as an icon holds it: the header with twice the height (colour and mask), the
// colour rows bottom up in blue, green, red and opaque alpha, then the mask of 1 bit a pixel,
// all clear.
std::string bitmapImage(const std::vector<Pixel>& icon, int size) {
    const std::uint32_t maskRowBytes = static_cast<std::uint32_t>((size + 31) / 32 * 4);
    const std::uint32_t colourBytes = static_cast<std::uint32_t>(size * size * 4);
    std::string out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));
    put16(out, 1);   // planes
    put16(out, 32);  // bits a pixel
    put32(out, 0);   // no compression
    put32(out, colourBytes + maskRowBytes * static_cast<std::uint32_t>(size));
    for (int field = 0; field < 4; ++field) {
        put32(out, 0);  // resolution and palette: none
    }
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            put32(out, icon[static_cast<std::size_t>(y) * size + x] | 0xFF000000u);
        }
    }
    out.append(static_cast<std::size_t>(maskRowBytes) * size, '\0');
    return out;
}

int appendTo(spng_ctx*, void* user, void* data, std::size_t length) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), length);
    return 0;
}

// Red, green, blue and opaque alpha a pixel.
std::optional<std::string> pngImage(const std::vector<Pixel>& icon, int size) {
    std::vector<std::uint8_t> rgba;
    for (const Pixel p : icon) {
        rgba.insert(rgba.end(),
                    {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                     static_cast<std::uint8_t>(p), 0xFF});
    }
    std::string out;
    spng_ctx* png = spng_ctx_new(SPNG_CTX_ENCODER);
    if (png == nullptr) {
        return std::nullopt;
    }
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(size);
    header.height = static_cast<std::uint32_t>(size);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    const bool good =
        spng_set_png_stream(png, appendTo, &out) == 0 &&
        spng_set_option(png, SPNG_IMG_COMPRESSION_LEVEL, 9) == 0 &&
        spng_set_ihdr(png, &header) == 0 &&
        spng_encode_image(png, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0;
    spng_ctx_free(png);
    if (!good) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    if (argc != 3) {
        std::fputs("usage: makeicon <title.png> <invitation.ico>\n", stderr);
        return 2;
    }
    std::string error;
    const auto file = party::readSource(argv[1], mostPictureBytes, error);
    const auto picture = file ? decode(*file, argv[1], error) : std::nullopt;
    if (!picture) {
        std::fprintf(stderr, "makeicon: %s\n", error.c_str());
        return 1;
    }
    if (std::min(picture->width, picture->height) < pngFromSize) {
        std::fprintf(stderr, "makeicon: %s: smaller than %d x %d, the largest icon\n", argv[1],
                     pngFromSize, pngFromSize);
        return 1;
    }
    std::vector<std::string> images;
    for (const int size : iconSizes) {
        const std::vector<Pixel> icon =
            party::iconPixels(picture->pixels.data(), picture->width, picture->height, size);
        if (size < pngFromSize) {
            images.push_back(bitmapImage(icon, size));
            continue;
        }
        auto png = pngImage(icon, size);
        if (!png) {
            std::fputs("makeicon: cannot compress the largest icon\n", stderr);
            return 1;
        }
        images.push_back(std::move(*png));
    }
    // The directory: one entry a size (256 is written as 0), then the images in its order.
    std::string ico;
    put16(ico, 0);
    put16(ico, 1);  // an icon, not a cursor
    put16(ico, std::size(iconSizes));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(std::size(iconSizes));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = iconSizes[i];
        ico += static_cast<char>(size < 256 ? size : 0);
        ico += static_cast<char>(size < 256 ? size : 0);
        ico += '\0';  // no palette
        ico += '\0';
        put16(ico, 1);   // planes
        put16(ico, 32);  // bits a pixel
        put32(ico, static_cast<std::uint32_t>(images[i].size()));
        put32(ico, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const std::string& image : images) {
        ico += image;
    }
    if (!party::writeWhole(argv[2], ico, error)) {
        std::fprintf(stderr, "makeicon: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
