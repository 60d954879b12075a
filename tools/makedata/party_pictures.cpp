// A party's own pictures: PNG files read with libspng, made into the archive's entries, the
// colour-mapped ones reduced to a palette with libimagequant when they hold too many colours.
#include <libimagequant.h>
#include <omp.h>
#include <spng.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

#include "makedata.h"
#include "tools/party/files.h"

namespace makedata {

namespace {

// Far above any real 640 x 480 PNG; keeps a wrong file from being read whole.
constexpr std::uintmax_t mostPngBytes = 64 << 20;
// Alpha below one half is a hole in the background.
constexpr int holeAlpha = 128;
// The boxes darken the floor by this much in each channel, with wrapping bytes.
constexpr int boxShade = 30;

// Owners of the decoder's and the quantiser's objects, released on every way out.
struct Release {
    void operator()(liq_attr* attr) const { liq_attr_destroy(attr); }
    void operator()(liq_image* image) const { liq_image_destroy(image); }
    void operator()(liq_result* result) const { liq_result_destroy(result); }
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

std::runtime_error refusal(const std::string& path, const std::string& what) {
    return std::runtime_error(path + ": " + what);
}

// Over black, as the pixel would look with its alpha applied.
Rgb opaque(const std::uint8_t* rgba) {
    const int alpha = rgba[3];
    Rgb c;
    for (int i = 0; i < 3; ++i) {
        c[i] = static_cast<std::uint8_t>((rgba[i] * alpha + 127) / 255);
    }
    return c;
}

void quantiseWithLibimagequant(const std::vector<Rgb>& colours, const std::vector<bool>& skip,
                               int width, int height, std::size_t first, std::size_t free,
                               Indexed& out, const std::string& path) {
    // The quantiser's sums run in parallel and their order follows the thread count: one
    // thread gives the same palette on every machine.
    omp_set_num_threads(1);
    // Skipped pixels take the colour before them, so they pull the palette nowhere new.
    std::vector<liq_color> bitmap(colours.size());
    liq_color last{0, 0, 0, 255};
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (skip.empty() || !skip[i]) {
            last = {colours[i][0], colours[i][1], colours[i][2], 255};
        }
        bitmap[i] = last;
    }
    const std::unique_ptr<liq_attr, Release> attr(liq_attr_create());
    if (!attr || liq_set_max_colors(attr.get(), static_cast<int>(free)) != LIQ_OK) {
        throw refusal(path, "the colour quantiser cannot start");
    }
    const std::unique_ptr<liq_image, Release> image(
        liq_image_create_rgba(attr.get(), bitmap.data(), width, height, 0));
    liq_result* made = nullptr;
    if (!image || liq_image_quantize(image.get(), attr.get(), &made) != LIQ_OK) {
        throw refusal(path, "its colours cannot be reduced to a palette");
    }
    const std::unique_ptr<liq_result, Release> result(made);
    std::vector<std::uint8_t> indices(colours.size());
    if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) !=
        LIQ_OK) {
        throw refusal(path, "its colours cannot be reduced to a palette");
    }
    // The palette is final only once the picture has been mapped onto it.
    const liq_palette* palette = liq_get_palette(result.get());
    for (unsigned i = 0; i < palette->count && i < free; ++i) {
        out.palette[first + i] = {palette->entries[i].r, palette->entries[i].g,
                                  palette->entries[i].b};
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (skip.empty() || !skip[i]) {
            out.indices[i] = static_cast<std::uint8_t>(first + indices[i]);
        }
    }
}

// How many different colours the pixels that skip leaves hold.
std::size_t colourCount(const std::vector<Rgb>& colours, const std::vector<bool>& skip) {
    std::vector<std::uint32_t> packed;
    packed.reserve(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (skip.empty() || !skip[i]) {
            packed.push_back(static_cast<std::uint32_t>(colours[i][0] << 16 | colours[i][1] << 8 |
                                                        colours[i][2]));
        }
    }
    std::sort(packed.begin(), packed.end());
    return static_cast<std::size_t>(std::unique(packed.begin(), packed.end()) - packed.begin());
}

// Said when a picture holds more colours than its palette: what it was reduced to, and where
// the result shows.
void sayReduced(std::size_t held, std::size_t free, const std::string& path,
                std::string_view picture, const std::string& preview,
                std::vector<std::string>& warnings) {
    if (held <= free) {
        return;
    }
    std::string warning = path + ": " + std::to_string(held) + " colours, more than the " +
                          std::to_string(free) + " " + std::string(picture) +
                          " is stored with; they are reduced to " + std::to_string(free);
    if (!preview.empty()) {
        warning += " (see " + preview + ")";
    }
    warnings.push_back(std::move(warning));
}

// Palette entries first..first+free-1 and an index a pixel; pixels where skip is true keep
// index 0. A picture of few enough colours keeps them exactly.
Indexed indexColours(const std::vector<Rgb>& colours, const std::vector<bool>& skip, int width,
                     int height, std::size_t first, std::size_t free, const std::string& path) {
    Indexed out;
    out.indices.assign(colours.size(), 0);
    std::map<Rgb, std::uint8_t> exact;
    for (std::size_t i = 0; i < colours.size() && exact.size() <= free; ++i) {
        if (skip.empty() || !skip[i]) {
            exact.emplace(colours[i], 0);
        }
    }
    if (exact.size() > free) {
        quantiseWithLibimagequant(colours, skip, width, height, first, free, out, path);
        return out;
    }
    std::size_t next = first;
    for (auto& [colour, index] : exact) {
        out.palette[next] = colour;
        index = static_cast<std::uint8_t>(next++);
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        if (skip.empty() || !skip[i]) {
            out.indices[i] = exact[colours[i]];
        }
    }
    return out;
}

}  // namespace

Rgba readPng(const std::string& path, int width, int height, std::string_view picture) {
    std::string error;
    const auto file = party::readSource(path, mostPngBytes, error);
    if (!file) {
        throw std::runtime_error(error);
    }
    const std::unique_ptr<spng_ctx, Release> context(spng_ctx_new(0));
    if (!context) {
        throw refusal(path, "out of memory");
    }
    // Sizes are checked before anything is decoded; ancillary chunks are bounded too.
    spng_set_image_limits(context.get(), 1 << 14, 1 << 14);
    spng_set_chunk_limits(context.get(), 1 << 24, 1 << 24);
    spng_set_png_buffer(context.get(), file->data(), file->size());
    spng_ihdr header{};
    if (const int fault = spng_get_ihdr(context.get(), &header); fault != 0) {
        throw refusal(
            path, std::string("not a PNG picture that can be read (") + spng_strerror(fault) + ")");
    }
    if (header.width != static_cast<std::uint32_t>(width) ||
        header.height != static_cast<std::uint32_t>(height)) {
        throw refusal(path, std::to_string(header.width) + " x " + std::to_string(header.height) +
                                " pixels; " + std::string(picture) + " is " +
                                std::to_string(width) + " x " + std::to_string(height));
    }
    Rgba out{width, height,
             std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    if (const int fault = spng_decode_image(context.get(), out.bytes.data(), out.bytes.size(),
                                            SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        fault != 0) {
        throw refusal(
            path, std::string("not a PNG picture that can be read (") + spng_strerror(fault) + ")");
    }
    return out;
}

Image opaquePicture(const Rgba& picture) {
    Image image(picture.width, picture.height);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const Rgb c = opaque(&picture.bytes[4 * i]);
        image.pixels[i] = {static_cast<double>(c[0]), static_cast<double>(c[1]),
                           static_cast<double>(c[2])};
    }
    return image;
}

Indexed partyBackground(const Rgba& picture, const std::string& path, const std::string& preview,
                        std::vector<std::string>& warnings) {
    const std::size_t pixels = picture.bytes.size() / 4;
    std::vector<Rgb> colours(pixels);
    std::vector<bool> hole(pixels);
    long movedOff = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* rgba = &picture.bytes[4 * i];
        colours[i] = opaque(rgba);
        const Rgb key{0, archive::keyGreen, 0};
        hole[i] = rgba[3] < holeAlpha || colours[i] == key;
        const int x = static_cast<int>(i % picture.width);
        const int y = static_cast<int>(i / picture.width);
        if (hole[i] && y >= archive::holeFreeTop && y <= archive::holeFreeBottom) {
            throw refusal(path, "a hole at x " + std::to_string(x) + ", y " + std::to_string(y) +
                                    "; rows " + std::to_string(archive::holeFreeTop) + " to " +
                                    std::to_string(archive::holeFreeBottom) +
                                    " lie under the sliding text and may hold none");
        }
        if (!hole[i] && colours[i][1] == archive::keyGreen) {
            colours[i][1] = archive::keyGreen - 1;
            ++movedOff;
        }
    }
    if (movedOff > 0) {
        warnings.push_back(path + ": " + std::to_string(movedOff) + " pixels had green " +
                           std::to_string(archive::keyGreen) +
                           " and would show the floor; they have " +
                           std::to_string(archive::keyGreen - 1) + " now");
    }
    // Entry 0 is the key colour; the picture gets the other 255.
    sayReduced(colourCount(colours, hole), 255, path, "the background", preview, warnings);
    return indexColours(colours, hole, picture.width, picture.height, 1, 255, path);
}

Indexed partyTexture(const Rgba& picture, const std::string& path, const std::string& preview,
                     std::vector<std::string>& warnings) {
    const std::size_t pixels = picture.bytes.size() / 4;
    std::vector<Rgb> colours(pixels);
    long lifted = 0;
    for (std::size_t i = 0; i < pixels; ++i) {
        colours[i] = opaque(&picture.bytes[4 * i]);
        bool dark = false;
        for (std::uint8_t& channel : colours[i]) {
            if (channel < boxShade) {
                channel = boxShade;
                dark = true;
            }
        }
        lifted += dark ? 1 : 0;
    }
    if (lifted > 0) {
        warnings.push_back(path + ": " + std::to_string(lifted) + " pixels had a channel below " +
                           std::to_string(boxShade) +
                           ", which the boxes' shade would turn bright; they are lifted to it");
    }
    sayReduced(colourCount(colours, {}), 256, path, "the floor", preview, warnings);
    const Indexed drawn = indexColours(colours, {}, picture.width, picture.height, 0, 256, path);
    // The floor reads stored rows across the screen and stored columns down it: stored
    // transposed, the picture's own columns run across, so it shows turned and scaled as drawn,
    // never mirrored.
    Indexed stored = drawn;
    for (int row = 0; row < picture.height; ++row) {
        for (int column = 0; column < picture.width; ++column) {
            stored.indices[static_cast<std::size_t>(column) * picture.height + row] =
                drawn.indices[static_cast<std::size_t>(row) * picture.width + column];
        }
    }
    return stored;
}

}  // namespace makedata
