// The archive builder's pieces: a font read from its text drawing, RGB canvases to paint
// the pictures on, and the writers that turn them into the archive's TGA entries.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/archive_format.h"

namespace makedata {

inline constexpr int glyphColumns = archive::glyphWidth;
inline constexpr int glyphRows = archive::fontHeight;
inline constexpr int cellColumns = archive::cellWidth;

// One glyph: rows top to bottom, true where the drawing has ink.
using Glyph = std::array<std::array<bool, glyphColumns>, glyphRows>;

struct Font {
    std::array<Glyph, 128> glyphs{};
    std::array<bool, 128> defined{};
    const Glyph* find(char c) const;
};

// Reads "glyph X" blocks of 9 rows of 12 '#' or '.' characters. Throws std::runtime_error
// naming the line on any fault, so a mistyped drawing stops the build.
Font parseFont(std::string_view text, const std::string& sourceName);

// The strip the text renderer reads: 13-column cells at the offsets of its glyph map.
std::vector<std::uint8_t> fontStripBytes(const Font& font);

struct Colour {
    double r = 0;
    double g = 0;
    double b = 0;
};
Colour mix(Colour a, Colour b, double t);
Colour hex(std::uint32_t rgb);

// Painting happens in floating point; rounding to bytes is the last step.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Colour> pixels;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
    Colour& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    Colour at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    void blend(int x, int y, Colour c, double alpha);
};

// Coverage 0..1 per pixel: letters, shapes, their outlines and shadows.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<double> cover;
    Mask(int w, int h) : width(w), height(h), cover(static_cast<std::size_t>(w) * h) {}
    // Outside the mask reads as empty.
    double sample(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return 0;
        }
        return cover[static_cast<std::size_t>(y) * width + x];
    }
    double& at(int x, int y) { return cover[static_cast<std::size_t>(y) * width + x]; }
};

// A line of text at an integer scale, spaced by the glyphs' inked width (not the fixed
// cells) so that large lettering looks set rather than typed. Pads by margin on every side.
Mask textMask(const Font& font, std::string_view text, int scale, int margin, int spacing);
// The width of such a line at scale 1, margins left out; a space or a character without a
// glyph is 6 columns.
int textColumns(const Font& font, std::string_view text, int spacing);
Mask grow(const Mask& mask, int radius);
Mask blur(const Mask& mask, int radius);
// Draws the mask with its top-left at (x, y); paint gives the colour at frame coordinates.
template <typename Paint>
void drawMask(Image& image, const Mask& mask, int x, int y, Paint paint, double opacity = 1) {
    for (int my = 0; my < mask.height; ++my) {
        for (int mx = 0; mx < mask.width; ++mx) {
            const double a = mask.sample(mx, my) * opacity;
            const int fx = x + mx;
            const int fy = y + my;
            if (a > 0 && fx >= 0 && fy >= 0 && fx < image.width && fy < image.height) {
                image.blend(fx, fy, paint(fx, fy), a);
            }
        }
    }
}
// Centres a mask horizontally in a frame of the given width.
int centred(const Mask& mask, int frameWidth);

// Deterministic numbers: the same seed always gives the same picture.
struct Random {
    std::uint32_t state;
    explicit Random(std::uint32_t seed) : state(seed) {}
    std::uint32_t next();
    double unit();  // 0 <= value < 1
};

// Value noise that repeats every period pixels in both directions.
double tiledNoise(double x, double y, int period, int cells, std::uint32_t seed);

// Signed distance from (x, y) to a rounded rectangle; negative inside.
double roundedBoxDistance(double x, double y, double left, double top, double right, double bottom,
                          double radius);

// What the painter letters on its pictures, from the party's settings. A line that does not
// fit its place is lettered smaller, or refused (std::runtime_error naming the setting).
struct Lettering {
    std::string source;  // the settings file, for messages
    std::string party;
    std::string makers;
    std::string with;  // may be empty
};

// The plates the painted background letters "party" (the upper) and "makers" and "with" (the
// lower) on: left, top, right, bottom.
struct Plate {
    int left, top, right, bottom;
};
inline constexpr Plate namePlates[] = {{432, 8, 632, 172}, {408, 428, 632, 472}};

Image makeTitlePicture(const Font& font, const Lettering& lettering);
Image makeClosingPicture(const Font& font, const Lettering& lettering);
// The background with its key mask: true where the floor shows through.
Image makeBackground(const Font& font, const Lettering& lettering, std::vector<bool>& key);
Image makeFloorTexture();

using Rgb = std::array<std::uint8_t, 3>;

// A colour-mapped picture: 256 colours and one index a pixel, row 0 at the top.
struct Indexed {
    std::vector<Rgb> palette = std::vector<Rgb>(256);
    std::vector<std::uint8_t> indices;
};

// Median cut over the painted colours: the painter's own pictures keep it, so the same
// sources give the same archive as ever. Pixels where skip is true are left at index 0.
Indexed paintedBackground(const Image& image, const std::vector<bool>& key);
Indexed paintedTexture(const Image& image);

// A party's own picture, read from a PNG file of exactly the given size: 4 bytes a pixel (red,
// green, blue, alpha), row 0 at the top. Any PNG a drawing program writes will do: truecolour
// or indexed, with or without alpha. Faults are std::runtime_error of one line naming the file.
struct Rgba {
    int width;
    int height;
    std::vector<std::uint8_t> bytes;
};
Rgba readPng(const std::string& path, int width, int height, std::string_view picture);
// The picture over black, for the 24-bit entries.
Image opaquePicture(const Rgba& picture);
// The background: holes where alpha is below one half or the colour is exactly the key
// colour; holes under the sliding text are refused with where the first one is. Pixels that
// would read as holes by accident move one step off the key, and a warning says how many.
// A picture of more colours than the palette holds is reduced, and a warning says so and
// names preview (when not empty), the file that shows the result.
Indexed partyBackground(const Rgba& picture, const std::string& path, const std::string& preview,
                        std::vector<std::string>& warnings);
// The floor, over black, every channel at least the boxes' shade so none wraps under them
// (a warning says how many were lifted), reduced to the palette as the background is; stored
// transposed, the way the screen shows it as drawn (the painter's own floor is painted in
// stored order).
Indexed partyTexture(const Rgba& picture, const std::string& path, const std::string& preview,
                     std::vector<std::string>& warnings);

// Credits written into the background's TGA extension area, which the intro never reads.
struct Credits {
    std::string author;
    std::string party;
};

// Archive entries as complete TGA files of exactly the archive's entry sizes. The
// background's palette entry 0 is the key colour; no other entry may have green keyGreen.
std::vector<std::uint8_t> picture24Entry(const Image& image);
std::vector<std::uint8_t> backgroundEntry(const Indexed& picture, const Credits& credits);
std::vector<std::uint8_t> textureEntry(const Indexed& picture);
std::vector<std::uint8_t> fillerEntry(std::size_t bytes, std::uint32_t seed);

}  // namespace makedata
