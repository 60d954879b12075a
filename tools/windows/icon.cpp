// The Windows program's icon from the title picture: the party's icon (tools/party/icon.h) at
// 16, 32, 48 and 256 pixels, so the same picture always gives the same bytes. The small sizes
// are plain bitmaps, which every Windows reads; the 256 one is PNG-compressed, as Windows takes
// it since Vista.
#include <spng.h>

#include <algorithm>
#include <cstdint>

#include "tools/little_endian.h"
#include "tools/party/icon.h"
#include "tools/windows/resource_parts.h"

namespace winres {

namespace {

using le::put16;
using le::put32;

constexpr int iconSizes[] = {16, 32, 48, 256};
// Sizes from here up are stored as PNG.
constexpr int pngFromSize = 256;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;  // row 0 at the top
};

std::optional<Picture> decode(std::string_view file, const std::string& name, std::string& error) {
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
        error = name + ": not a PNG picture this tool reads (" + spng_strerror(status) + ")";
        return std::nullopt;
    }
    for (std::size_t at = 0; at + 2 < rgb.size(); at += 3) {
        picture.pixels.push_back(static_cast<Pixel>(rgb[at]) << 16 |
                                 static_cast<Pixel>(rgb[at + 1]) << 8 | rgb[at + 2]);
    }
    return picture;
}

std::uint32_t maskRowBytes(int size) {
    return static_cast<std::uint32_t>((size + 31) / 32 * 4);
}

std::size_t bitmapBytes(int size) {
    return 40 + (static_cast<std::size_t>(size) * 4 + maskRowBytes(size)) * size;
}

// A bitmap as an icon holds it: the header with twice the height (colour and mask), the
// colour rows bottom up in blue, green, red and opaque alpha, then the mask of 1 bit a pixel,
// all clear.
std::string bitmapImage(const std::vector<Pixel>& icon, int size) {
    const std::uint32_t colourBytes = static_cast<std::uint32_t>(size * size * 4);
    std::string out;
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));
    put16(out, 1);   // planes
    put16(out, 32);  // bits a pixel
    put32(out, 0);   // no compression
    put32(out, colourBytes + maskRowBytes(size) * static_cast<std::uint32_t>(size));
    for (int field = 0; field < 4; ++field) {
        put32(out, 0);  // resolution and palette: none
    }
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            put32(out, icon[static_cast<std::size_t>(y) * size + x] | 0xFF000000u);
        }
    }
    out.append(static_cast<std::size_t>(maskRowBytes(size)) * size, '\0');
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

// The most bytes pngImage gives: deflate's bound for its rows (a filter byte each), in the
// encoder's IDAT chunks of at most 8192 bytes, with the signature, header and end chunks.
std::size_t mostPngBytes(int size) {
    const std::size_t rows =
        static_cast<std::size_t>(size) * (1 + 4 * static_cast<std::size_t>(size));
    const std::size_t deflated = rows + (rows >> 12) + (rows >> 14) + (rows >> 25) + 13;
    constexpr std::size_t chunkBytes = 8192;
    return 8 + 25 + deflated + 12 * ((deflated + chunkBytes - 1) / chunkBytes) + 12;
}

}  // namespace

std::optional<std::vector<std::string>> iconImages(std::string_view titlePng,
                                                   const std::string& titleName,
                                                   std::string& error) {
    const auto picture = decode(titlePng, titleName, error);
    if (!picture) {
        return std::nullopt;
    }
    if (std::min(picture->width, picture->height) < pngFromSize) {
        error = titleName + ": smaller than " + std::to_string(pngFromSize) + " x " +
                std::to_string(pngFromSize) + ", the largest icon";
        return std::nullopt;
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
            error = "cannot compress the largest icon";
            return std::nullopt;
        }
        images.push_back(std::move(*png));
    }
    return images;
}

std::string iconGroup(const std::vector<std::string>& images) {
    // A header, then one entry a size (256 is written as 0), naming its image's resource.
    std::string group;
    put16(group, 0);
    put16(group, 1);  // an icon, not a cursor
    put16(group, static_cast<unsigned>(images.size()));
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = iconSizes[i];
        group += static_cast<char>(size < 256 ? size : 0);
        group += static_cast<char>(size < 256 ? size : 0);
        group += '\0';  // no palette
        group += '\0';
        put16(group, 1);   // planes
        put16(group, 32);  // bits a pixel
        put32(group, static_cast<std::uint32_t>(images[i].size()));
        put16(group, static_cast<unsigned>(i + 1));
    }
    return group;
}

std::size_t mostIconBytes() {
    std::size_t bytes = 0;
    for (const int size : iconSizes) {
        bytes += size < pngFromSize ? bitmapBytes(size) : mostPngBytes(size);
    }
    return bytes;
}

}  // namespace winres
