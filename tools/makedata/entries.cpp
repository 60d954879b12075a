/*
 * Turns finished pictures into the exact bytes of the archive's entries: TGA images in 24-bit
 * colour or with a 256-colour map, and pseudo-random filler. A mapped picture takes two steps:
 * paintedBackground or paintedTexture reduces it to palette and indices, then backgroundEntry or
 * textureEntry lays those out. Each TGA entry is allocated at its full size and zeroed first, and
 * the parts are then written at fixed offsets, so whatever isn't written stays zero. Picture sizes
 * must therefore match the archive's constants. The background reserves palette entry 0 for the
 * key colour, an agreement shared by the two functions that handle it.
 */
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "assets/archive_format.h"
#include "makedata.h"

namespace makedata {

namespace {

using archive::keyGreen;

std::uint8_t toByte(double value) {
    // Rounds before clamping, so 254.6 becomes 255 and 300 is held at 255 instead of wrapping
    // round to 44.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

Rgb toRgb(Colour c) {
    return {toByte(c.r), toByte(c.g), toByte(c.b)};
}

// Overwrites two bytes that must already exist, least significant first: 0x1234 is stored as 34
// 12.
void put16(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    put16(out, at, value & 0xFFFF);
    put16(out, at + 2, value >> 16);
}

// An 18-byte TGA header: no image ID, origin bottom-left, no alpha bits.
std::vector<std::uint8_t> tgaStart(std::size_t entryBytes, int width, int height, bool mapped) {
    // Zeroing the whole entry also fills in the header fields not set below, among them the
    // descriptor byte, whose 0 means bottom-left origin and no alpha.
    std::vector<std::uint8_t> out(entryBytes, 0);
    out[1] = mapped ? 1 : 0;  // colour map present
    out[2] = mapped ? 1 : 2;  // uncompressed colour-mapped / truecolour
    if (mapped) {
        put16(out, 5, 256);  // map length, from entry 0
        out[7] = 24;
    }
    put16(out, 12, static_cast<unsigned>(width));
    put16(out, 14, static_cast<unsigned>(height));
    // Bits per pixel: a mapped pixel is a one-byte index, while byte 7 above gives the size of a
    // map entry.
    out[16] = mapped ? 8 : 24;
    return out;
}

// Fills the last bytes of the entry, so out must already have its final size. An extensionOffset
// of 0 means that there is no extension area.
void putFooter(std::vector<std::uint8_t>& out, std::uint32_t extensionOffset) {
    const std::size_t at = out.size() - archive::tgaFooterBytes;
    put32(out, at, extensionOffset);
    put32(out, at + 4, 0);  // no developer area
    const char signature[] = "TRUEVISION-XFILE.";
    // sizeof counts the closing zero, which the format requires: 17 characters and the zero make
    // 18 bytes after the two 4-byte offsets.
    std::copy(signature, signature + sizeof signature, out.begin() + at + 8);
}

// A text field of the extension area: at most field - 1 characters and a zero.
void putText(std::vector<std::uint8_t>& out, std::size_t at, std::size_t field,
             std::string_view text) {
    // The closing zero isn't written; it is there because the entry started out zeroed. A field of
    // 41 bytes takes 40 characters.
    text = text.substr(0, field - 1);
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// Changes ASCII letters only; other bytes, such as those of accented UTF-8 letters, pass through
// as they are.
std::string capitals(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// Median cut: split the colour box with the most weighted spread until there are enough.
std::vector<Rgb> medianCut(const std::map<Rgb, std::size_t>& histogram, std::size_t colours) {
    // A group of distinct colours with their pixel counts. axis and priority are derived from
    // members, so measure must run again whenever members change.
    struct Box {
        std::vector<std::pair<Rgb, std::size_t>> members;
        int axis = 0;
        double priority = 0;
    };
    auto measure = [](Box& box) {
        std::array<int, 3> low{255, 255, 255};
        std::array<int, 3> high{0, 0, 0};
        std::size_t count = 0;
        for (const auto& [colour, n] : box.members) {
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min<int>(low[c], colour[c]);
                high[c] = std::max<int>(high[c], colour[c]);
            }
            count += n;
        }
        box.axis = 0;
        for (int c = 1; c < 3; ++c) {
            if (high[c] - low[c] > high[box.axis] - low[box.axis]) {
                box.axis = c;
            }
        }
        const double range = high[box.axis] - low[box.axis];
        // Spread counts more than the number of pixels, which enters by its square root: range 100
        // over 400 pixels scores 200,000, range 50 over 10,000 pixels 250,000. A box with a single
        // colour gets -1, as it can't be split.
        box.priority = box.members.size() > 1 ? range * range * std::sqrt(count) : -1;
    };
    std::vector<Box> boxes(1);
    boxes[0].members.assign(histogram.begin(), histogram.end());
    measure(boxes[0]);
    while (boxes.size() < colours) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return a.priority < b.priority;
        });
        // Every box is down to one colour, so a picture with no more colours than asked for keeps
        // them exactly.
        if (widest->priority < 0) {
            break;
        }
        Box& box = *widest;
        const int axis = box.axis;
        // Stable, so colours equal on this axis keep the order of the map and the same picture
        // gives the same palette with any standard library.
        std::stable_sort(
            box.members.begin(), box.members.end(),
            [axis](const auto& a, const auto& b) { return a.first[axis] < b.first[axis]; });
        std::size_t total = 0;
        for (const auto& member : box.members) {
            total += member.second;
        }
        std::size_t seen = 0;
        // How many members stay in the lower box, up to the one where half the pixels are reached.
        // Starting at 1 and stopping at size - 1 leaves neither half empty: counts 5, 1, 1, 1
        // split after the first, and 1, 1, 1, 5 after the third.
        std::size_t split = 1;
        for (; split < box.members.size() - 1; ++split) {
            seen += box.members[split - 1].second;
            if (seen * 2 >= total) {
                break;
            }
        }
        Box upper;
        upper.members.assign(box.members.begin() + split, box.members.end());
        box.members.resize(split);
        measure(box);
        measure(upper);
        // push_back may move the boxes, which invalidates box and widest, so it comes after their
        // last use.
        boxes.push_back(std::move(upper));
    }
    std::vector<Rgb> palette;
    for (const Box& box : boxes) {
        // A box's palette colour is the mean of its members weighted by pixels, so common colours
        // pull it towards themselves.
        std::array<double, 3> sum{};
        double count = 0;
        for (const auto& [colour, n] : box.members) {
            for (int c = 0; c < 3; ++c) {
                sum[c] += static_cast<double>(colour[c]) * n;
            }
            count += n;
        }
        palette.push_back({toByte(sum[0] / count), toByte(sum[1] / count), toByte(sum[2] / count)});
    }
    return palette;
}

// Maps the picture onto at most `free` colours in palette entries first..first+free-1.
void quantise(const Image& image, const std::vector<bool>& skip, std::size_t first,
              std::size_t free, Indexed& out) {
    // Counts colours after rounding to bytes. An empty skip means that every pixel takes part;
    // skipped pixels stay out, so the key area uses up no palette places.
    std::map<Rgb, std::size_t> histogram;
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        if (skip.empty() || !skip[i]) {
            ++histogram[toRgb(image.pixels[i])];
        }
    }
    const std::vector<Rgb> colours = medianCut(histogram, free);
    // With fewer colours than free, the remaining palette entries are left as they were.
    for (std::size_t i = 0; i < colours.size(); ++i) {
        out.palette[first + i] = colours[i];
    }
    // The closest entry is worked out once per distinct colour, not per pixel. The pixel loop
    // below rounds in the same way as the histogram, so each colour it looks up is present.
    std::map<Rgb, std::uint8_t> nearest;
    for (const auto& [colour, n] : histogram) {
        long best = -1;
        std::size_t chosen = 0;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            long distance = 0;
            for (int c = 0; c < 3; ++c) {
                const long d = static_cast<long>(colour[c]) - colours[i][c];
                distance += d * d;
            }
            // best is -1 until the first candidate is measured. The strict comparison lets the
            // lower entry win a tie.
            if (best < 0 || distance < best) {
                best = distance;
                chosen = i;
            }
        }
        nearest[colour] = static_cast<std::uint8_t>(first + chosen);
    }
    // Skipped pixels keep the index the caller put there.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        if (skip.empty() || !skip[i]) {
            out.indices[i] = nearest[toRgb(image.pixels[i])];
        }
    }
}

// Stores indices bottom row first, as the loader expects.
void putIndices(std::vector<std::uint8_t>& out, const Indexed& q, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const std::size_t stored =
            archive::indexedPixelOffset + static_cast<std::size_t>(height - 1 - y) * width;
        // Row 0, the top, goes to the last stored row: with a height of 256 it starts 255 * width
        // bytes into the pixel area.
        std::copy_n(q.indices.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                    out.begin() + static_cast<std::ptrdiff_t>(stored));
    }
}

}  // namespace

std::vector<std::uint8_t> picture24Entry(const Image& image) {
    std::vector<std::uint8_t> out =
        tgaStart(archive::picture24Bytes, image.width, image.height, false);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Rgb c = toRgb(image.at(x, y));
            // Flips the rows, as TGA stores the bottom one first. The bytes of a pixel follow as
            // blue, green, red.
            const std::size_t at =
                archive::picture24PixelOffset +
                (static_cast<std::size_t>(image.height - 1 - y) * image.width + x) * 3;
            out[at] = c[2];
            out[at + 1] = c[1];
            out[at + 2] = c[0];
        }
    }
    putFooter(out, 0);
    return out;
}

Indexed paintedBackground(const Image& image, const std::vector<bool>& key) {
    Indexed q;
    // These zeros are the key pixels' final value: quantise passes over them, and entry 0 is the
    // key colour.
    q.indices.assign(image.pixels.size(), 0);
    // Entry 0 is the one key colour; the picture gets the other 255.
    quantise(image, key, 1, 255, q);
    return q;
}

Indexed paintedTexture(const Image& image) {
    Indexed q;
    q.indices.assign(image.pixels.size(), 0);
    // No pixel is skipped and no entry reserved, so the picture gets all 256 colours.
    quantise(image, {}, 0, 256, q);
    return q;
}

std::vector<std::uint8_t> backgroundEntry(const Indexed& picture, const Credits& credits) {
    std::vector<std::uint8_t> out =
        tgaStart(archive::backgroundBytes, archive::frameWidth, archive::frameHeight, true);
    // Works on a copy, so the caller's palette keeps its colours while entry 0 and the stray
    // greens are changed.
    std::vector<Rgb> palette = picture.palette;
    palette[0] = {0, keyGreen, 0};
    for (std::size_t i = 1; i < palette.size(); ++i) {
        // Compares green alone, whatever the red and blue, and lowers a match by one step, a
        // difference too small to see.
        if (palette[i][1] == keyGreen) {
            palette[i][1] = keyGreen - 1;  // would punch a stray hole in the frame
        }
    }
    for (std::size_t i = 0; i < 256; ++i) {
        // Standard TGA map order: blue, green, red.
        out[archive::colourMapOffset + 3 * i] = palette[i][2];
        out[archive::colourMapOffset + 3 * i + 1] = palette[i][1];
        out[archive::colourMapOffset + 3 * i + 2] = palette[i][0];
    }
    putIndices(out, picture, archive::frameWidth, archive::frameHeight);

    // A TGA 2.0 extension area, then the footer that points at it.
    const std::size_t extension =
        archive::backgroundBytes - archive::tgaFooterBytes - archive::tgaExtensionBytes;
    // The area sits between the pixels and the footer and opens with its own length. The offsets
    // added below are the fixed field positions of the TGA 2.0 layout.
    put16(out, extension, archive::tgaExtensionBytes);
    const std::string party = capitals(credits.party);
    putText(out, extension + 2, 41, credits.author);
    // The first of the format's comment lines, 80 characters at most, so a long party name cuts
    // off the end of the sentence.
    putText(out, extension + 43, 81,
            party + " invitation background: the floor shows through green " +
                std::to_string(keyGreen));
    putText(out, extension + 379, 41, party + " Invitation");
    putText(out, extension + 426, 41, "makedata");
    // Shifting by 8 puts the value in the green byte of A:R:G:B; stored least significant byte
    // first, it is the second of the four.
    put32(out, extension + 470, std::uint32_t{keyGreen} << 8);  // key colour, A:R:G:B
    putFooter(out, static_cast<std::uint32_t>(extension));
    return out;
}

// Writes header, map and pixels only: this entry gets no extension area or footer, and its greens
// need no adjusting because it has no key colour.
std::vector<std::uint8_t> textureEntry(const Indexed& picture) {
    std::vector<std::uint8_t> out =
        tgaStart(archive::textureBytes, archive::textureSize, archive::textureSize, true);
    for (std::size_t i = 0; i < 256; ++i) {
        // The intro reads this map red first, the reverse of the background's.
        out[archive::colourMapOffset + 3 * i] = picture.palette[i][0];
        out[archive::colourMapOffset + 3 * i + 1] = picture.palette[i][1];
        out[archive::colourMapOffset + 3 * i + 2] = picture.palette[i][2];
    }
    putIndices(out, picture, archive::textureSize, archive::textureSize);
    return out;
}

// The same size and seed give the same bytes each time. Each byte is the top eight bits of one
// draw.
std::vector<std::uint8_t> fillerEntry(std::size_t bytes, std::uint32_t seed) {
    std::vector<std::uint8_t> out(bytes);
    Random random(seed);
    for (std::uint8_t& byte : out) {
        byte = static_cast<std::uint8_t>(random.next() >> 24);
    }
    return out;
}

}  // namespace makedata
