// The painted pictures' shared parts (painting.h): gradients, soft edges, the fit of a
// settings line, and the labels and stars.
#include "painting.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace makedata {

// The stops must rise in at and the list must hold at least one: the scan takes the first stop at
// or beyond t and mixes from the one before it.
Colour gradient(std::initializer_list<Stop> stops, double t) {
    const Stop* previous = stops.begin();
    for (const Stop& stop : stops) {
        if (t <= stop.at) {
            // Only the first stop can be its own predecessor, so a t before it returns here
            // instead of dividing by a zero span.
            if (&stop == previous) {
                return stop.colour;
            }
            return mix(previous->colour, stop.colour,
                       (t - previous->at) / (stop.at - previous->at));
        }
        previous = &stop;
    }
    return previous->colour;
}

double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Negative distances lie inside the shape: -0.5 or less gives 1, the edge itself 0.5, and 0.5 or
// more gives 0.
double coverage(double distance) {
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

int fittingScale(const Font& font, const Lettering& lettering, std::string_view key,
                 std::string_view text, int spacing, int preferred, int smallest,
                 const Place& place) {
    const std::string setting = lettering.source + ": \"" + std::string(key) + "\"";
    // Runs first, so a character without a glyph is named in the refusal before the text is
    // measured.
    for (const char c : text) {
        if (c != ' ' && font.find(c) == nullptr) {
            throw std::runtime_error(setting + " holds '" + std::string(1, c) +
                                     "', which the font does not draw; pictures are lettered "
                                     "in lower case letters, digits and the font's signs");
        }
    }
    const int columns = textColumns(font, text, spacing);
    // Columns are counted at scale 1. With 70 of them and room for 600 pixels, scale 9 needs 630
    // and is passed over, and scale 8 needs 560 and is returned.
    for (int scale = preferred; scale >= smallest; --scale) {
        if (columns * scale <= place.room) {
            return scale;
        }
    }
    throw std::runtime_error(
        setting + " is " + std::to_string(columns * smallest) + " pixels wide on " + place.picture +
        " at its smallest size; there is room for " + std::to_string(place.room) +
        " (shorten it, or give the folder its own " + place.file + ")");
}

int centredTop(int top, int preferred, int scale) {
    return top + glyphRows * (preferred - scale) / 2;
}

void drawLabel(Image& image, const Font& font, std::string_view text, int scale, int y, Colour ink,
               Colour outline) {
    // The margin leaves empty space for the rim and the shadow's blur to spread into; y is the top
    // of this mask, 6 rows above the letters.
    const int margin = 6;
    const Mask letters = textMask(font, text, scale, margin, 1);
    const int x = centred(letters, image.width);
    const Mask rim = grow(letters, std::max(1, scale / 2 + 1));
    drawMask(
        image, blur(rim, 2), x + scale, y + scale, [](int, int) { return Colour{}; }, 0.7);
    drawMask(image, rim, x, y, [&](int, int) { return outline; });
    drawMask(image, letters, x, y, [&](int, int) { return ink; });
}

void drawStars(Image& image, int bottom, std::uint32_t seed, int count) {
    // Each star takes four draws in a fixed order, x, y, brightness and tint, so a draw added or
    // moved changes the whole sky a seed gives.
    Random random(seed);
    for (int i = 0; i < count; ++i) {
        const int x = static_cast<int>(random.unit() * image.width);
        const int y = static_cast<int>(random.unit() * bottom);
        const double brightness = 0.25 + 0.75 * std::pow(random.unit(), 3);
        // Stars fade towards the horizon glow.
        const double fade = 1 - smoothstep(bottom * 0.55, bottom, y);
        const Colour tint = mix(hex(0xBFD8FF), hex(0xFFE6F4), random.unit());
        image.blend(x, y, tint, brightness * fade);
        if (brightness > 0.8) {
            for (int d = 1; d <= 3; ++d) {
                const double a = brightness * fade * (0.6 - 0.15 * d);
                // For each d the four arms are drawn together or not at all, so a flare never
                // crosses the picture's sides or bottom.
                if (x - d >= 0 && x + d < image.width && y - d >= 0 && y + d < bottom) {
                    image.blend(x - d, y, tint, a);
                    image.blend(x + d, y, tint, a);
                    image.blend(x, y - d, tint, a);
                    image.blend(x, y + d, tint, a);
                }
            }
        }
    }
}

}  // namespace makedata
