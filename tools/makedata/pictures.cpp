// The default party's four pictures, painted from code: the title, the closing picture, the
// background with its key-green hole and the floor's texture. One concern, the painting; its
// length is the pictures' own detail (gradients, lettering, stars), not several jobs.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "assets/archive_format.h"
#include "makedata.h"

namespace makedata {

namespace {

// The coordinates written out further down, such as the panel's right edge at 634 and the accent
// lines' end at 630, assume this size.
constexpr int width = 640;
constexpr int height = 480;
constexpr double pi = 3.14159265358979323846;

// The unit of at is the caller's choice: the skies use 0 to 1, the name on the background uses 50
// to 80.
struct Stop {
    double at;
    Colour colour;
};

// Finds the first stop at or beyond t and mixes from the one before it, so the stops must rise and
// the list must not be empty. In the title's sky, row 176 of 352 gives t 0.5, which is (0.5 -
// 0.45) / (0.8 - 0.45), about 0.14, of the way from the second stop to the third.
Colour gradient(std::initializer_list<Stop> stops, double t) {
    const Stop* previous = stops.begin();
    for (const Stop& stop : stops) {
        if (t <= stop.at) {
            if (&stop == previous) {
                return stop.colour;
            }
            // The span cannot be zero: the loop only went past previous because t is greater than
            // its at, and t is not beyond this stop's.
            return mix(previous->colour, stop.colour,
                       (t - previous->at) / (stop.at - previous->at));
        }
        previous = &stop;
    }
    return previous->colour;
}

// Eases from 0 to 1 with level ends: halfway between the edges gives 0.5, a quarter of the way
// about 0.16. The edges must differ, as their distance is the divisor.
double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Coverage of a signed distance, antialiased over one pixel.
double coverage(double distance) {
    // The distance is negative inside the shape, so a pixel centre 0.2 inside gets 0.7 and one 0.2
    // outside gets 0.3.
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

// Where a line of the settings is lettered: the picture, the file that would replace it, and
// the inked width the line may take there.
struct Place {
    const char* picture;
    const char* file;
    // In pixels, compared with the text's columns times its scale; the mask's margin, outline and
    // shadow are not counted.
    int room;
};

// The 640-pixel pictures leave their edges clear; the background's plates are 200 and 224
// pixels wide, less a few either side for the outline and shadow.
constexpr Place titlePlace{"the title picture", "title.png", 600};
constexpr Place closingPlace{"the closing picture", "closing.png", 600};
constexpr Place namePlate{"the background's name plate", "background.png", 192};
constexpr Place lowerPlate{"the background's lower plate", "background.png", 216};

// The scale a line of the settings is lettered at: the preferred one when the line fits its
// room, else the largest smaller one that fits; a line that fits at no scale is refused with
// the room there is, never clipped.
int fittingScale(const Font& font, const Lettering& lettering, std::string_view key,
                 std::string_view text, int spacing, int preferred, int smallest,
                 const Place& place) {
    const std::string setting = lettering.source + ": \"" + std::string(key) + "\"";
    for (const char c : text) {
        if (c != ' ' && font.find(c) == nullptr) {
            throw std::runtime_error(setting + " holds '" + std::string(1, c) +
                                     "', which the font does not draw; pictures are lettered "
                                     "in lower case letters, digits and the font's signs");
        }
    }
    const int columns = textColumns(font, text, spacing);
    // Going downwards makes the first hit the largest scale that fits. On the name plate, 80
    // columns need 240 pixels at scale 3, over the 192 allowed, but 160 at scale 2.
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

// The top row that keeps a line lettered smaller than preferred on the same middle.
int centredTop(int top, int preferred, int scale) {
    // The smaller line is glyphRows * (preferred - scale) rows shorter and half of that goes above
    // it; the integer division drops an odd half row.
    return top + glyphRows * (preferred - scale) / 2;
}

constexpr int logoScale = 9;
constexpr int smallestLogoScale = 3;

// Large lettering: a soft glow, a drop shadow, a dark outline, then the face, lit from the
// upper left by a bevel taken from the blurred letter shapes.
template <typename Face>
void drawLogo(Image& image, const Font& font, std::string_view text, int scale, int y, Face face,
              Colour outline, Colour glow, int outlineWidth) {
    // Empty space round the glyphs for the outline, the wider halo and the blurs to spread into.
    // It makes y the top of the mask, 24 rows above the letters themselves.
    const int margin = 24;
    const Mask letters = textMask(font, text, scale, margin, 2);
    const int x = centred(letters, image.width);
    const Mask rim = grow(letters, outlineWidth);
    const Mask halo = blur(grow(letters, outlineWidth + 4), 6);
    // The layers are painted from back to front, each over the last, so the order of these calls
    // is the stacking order.
    drawMask(
        image, halo, x, y, [&](int, int) { return glow; }, 0.75);
    // The offset is one font pixel, which is scale screen pixels, so the shadow keeps its
    // proportion when a long name is lettered smaller.
    drawMask(
        image, blur(rim, 3), x + scale, y + scale, [](int, int) { return Colour{}; }, 0.8);
    drawMask(image, rim, x, y, [&](int, int) { return outline; });
    const Mask soft = blur(letters, std::max(1, scale / 3));
    drawMask(image, letters, x, y, [&](int fx, int fy) {
        // The callback is given image coordinates; taking off x and y turns them into the mask's
        // own, in which soft is sampled.
        const int mx = fx - x;
        const int my = fy - y;
        const double light = soft.sample(mx - 2, my - 2) - soft.sample(mx + 2, my + 2);
        // Runs from 0 at the glyphs' top row to nearly 1 at their last, at any scale, so the
        // face's gradient stretches with the letters.
        const double top = static_cast<double>(my - margin) / (glyphRows * scale);
        Colour c = face(top);
        const double shade = std::clamp(light * 1.6, -1.0, 1.0);
        return shade > 0 ? mix(c, hex(0xFFFFFF), shade * 0.7) : mix(c, hex(0x000000), -shade * 0.6);
    });
}

// Small lettering with a one-pixel outline and a shadow, for names and lines of text.
void drawLabel(Image& image, const Font& font, std::string_view text, int scale, int y, Colour ink,
               Colour outline) {
    const int margin = 6;
    const Mask letters = textMask(font, text, scale, margin, 1);
    const int x = centred(letters, image.width);
    // The division rounds down: the rim grows by 1 at scale 1 and by 2 at scales 2 and 3.
    const Mask rim = grow(letters, std::max(1, scale / 2 + 1));
    drawMask(
        image, blur(rim, 2), x + scale, y + scale, [](int, int) { return Colour{}; }, 0.7);
    drawMask(image, rim, x, y, [&](int, int) { return outline; });
    drawMask(image, letters, x, y, [&](int, int) { return ink; });
}

void drawStars(Image& image, int bottom, std::uint32_t seed, int count) {
    // Everything random about the sky comes from this one generator in a fixed order, so changing
    // the count keeps the earlier stars where they were.
    Random random(seed);
    for (int i = 0; i < count; ++i) {
        const int x = static_cast<int>(random.unit() * image.width);
        const int y = static_cast<int>(random.unit() * bottom);
        // Cubing the draw favours faint stars: a draw of 0.5 gives about 0.34, and it takes a draw
        // above about 0.9 to pass the 0.8 that earns a flare.
        const double brightness = 0.25 + 0.75 * std::pow(random.unit(), 3);
        // Stars fade towards the horizon glow.
        const double fade = 1 - smoothstep(bottom * 0.55, bottom, y);
        const Colour tint = mix(hex(0xBFD8FF), hex(0xFFE6F4), random.unit());
        image.blend(x, y, tint, brightness * fade);
        if (brightness > 0.8) {
            for (int d = 1; d <= 3; ++d) {
                // The arms weaken outwards, to 0.45, 0.30 and 0.15 of the star's own strength.
                const double a = brightness * fade * (0.6 - 0.15 * d);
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

// A striped sun sinking into the horizon, and a glowing floor grid running towards it.
void drawSunAndGrid(Image& image, int horizon, double sunRadius, Colour sunTop, Colour sunBottom,
                    Colour gridColour, Colour ground) {
    // The sun's centre lies on the horizon, and the first loop stops there, so only its upper half
    // is painted; the second loop fills the rows from the horizon down with the grid.
    const double cx = image.width / 2.0;
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - horizon;
            const double r = std::sqrt(dx * dx + dy * dy);
            // Inside the disc the exponent is 0 and the halo has its full 0.35; outside it falls
            // to about a third with every 40 pixels.
            image.blend(x, y, sunTop, 0.35 * std::exp(-std::max(0.0, r - sunRadius) / 40));
            const double t = std::clamp((y - (horizon - sunRadius)) / sunRadius, 0.0, 1.0);
            // Gaps widen towards the horizon.
            const double band = std::fmod(horizon - y, 16.0);
            const double gap = t > 0.45 ? (t - 0.45) * 14 : 0;
            const double cut = gap > 0 ? coverage(gap - band) : 0;
            image.blend(x, y, mix(sunTop, sunBottom, t), coverage(r - sunRadius) * (1 - cut));
        }
    }
    for (int y = horizon; y < image.height; ++y) {
        // Counting from 1 keeps the divisions by depth finite in the horizon's own row. The
        // distance z shrinks as the rows come nearer: 4000 at the horizon, 40 at depth 100.
        const double depth = y - horizon + 1.0;
        const double z = 4000.0 / depth;
        for (int x = 0; x < image.width; ++x) {
            image.at(x, y) = mix(ground, hex(0x000000), std::min(1.0, depth / 260));
            const double worldX = (x + 0.5 - cx) * z / 400;
            // How many grid cells one screen pixel spans. Dividing by it turns the distance to the
            // nearest line from cells into pixels, so a line stays equally thin near and far. At
            // depth 100 it is 1/240: the lines running away stand 240 pixels apart there.
            const double perPixelX = z / 400 / 24;
            const double fx = worldX / 24;
            const double lineX = coverage(std::abs(fx - std::round(fx)) / perPixelX - 0.7);
            const double fz = z / 60;
            // The rate at which fz changes from row to row, the derivative of 4000 / depth / 60.
            // It has to be worked out for each row because the cross lines crowd together towards
            // the horizon; at depth 100 it is 1/150.
            const double perPixelZ = 4000.0 / (depth * depth) / 60;
            const double lineZ = coverage(std::abs(fz - std::round(fz)) / perPixelZ - 0.7);
            // Distant lines are dimmed, from about 0.36 in the first row to full strength from
            // depth 52 on.
            const double line = std::max(lineX, lineZ) * std::min(1.0, 0.35 + depth / 80);
            image.blend(x, y, gridColour, line);
        }
        // The horizon glows where the grid meets the sky.
        const double glow = std::exp(-(depth - 1) / 6);
        // A second pass, so the glow lies over ground and lines alike: 0.6 in the first row, about
        // 0.22 six rows further down.
        for (int x = 0; x < image.width; ++x) {
            image.blend(x, y, gridColour, glow * 0.6);
        }
    }
}

}  // namespace

// Every scale is settled before the image is made, so a setting that cannot be lettered throws
// before any painting. The painting then goes from back to front: sky, stars, sun and grid,
// lettering.
Image makeTitlePicture(const Font& font, const Lettering& lettering) {
    const int makersScale =
        fittingScale(font, lettering, "makers", lettering.makers, 1, 2, 1, titlePlace);
    // The joining word is part of the measured text, so it counts towards the room as well.
    const std::string with = "and " + lettering.with;
    const int withScale = lettering.with.empty()
                              ? 0
                              : fittingScale(font, lettering, "with", with, 1, 2, 1, titlePlace);
    const int partyScale = fittingScale(font, lettering, "party", lettering.party, 2, logoScale,
                                        smallestLogoScale, titlePlace);

    Image image(width, height);
    constexpr int horizon = 352;
    for (int y = 0; y < height; ++y) {
        // Below the horizon t is above 1 and the last stop's colour fills the rows, until the grid
        // replaces them.
        const Colour sky = gradient({{0.0, hex(0x04030F)},
                                     {0.45, hex(0x120A33)},
                                     {0.8, hex(0x3A0F4F)},
                                     {1.0, hex(0x8A2466)}},
                                    static_cast<double>(y) / horizon);
        for (int x = 0; x < width; ++x) {
            image.at(x, y) = sky;
        }
    }
    drawStars(image, horizon, 0x4B565A, 420);
    drawSunAndGrid(image, horizon, 118, hex(0xFFD36B), hex(0xFF2F7A), hex(0xFF4FD8), hex(0x1A0730));

    drawLabel(image, font, lettering.makers, makersScale, centredTop(22, 2, makersScale),
              hex(0x9FE8FF), hex(0x10082A));
    // Zero stands for an absent line; fittingScale cannot return it here, as the smallest scale it
    // may try is 1.
    if (withScale > 0) {
        drawLabel(image, font, with, withScale, centredTop(52, 2, withScale), hex(0x9FE8FF),
                  hex(0x10082A));
    }
    drawLabel(image, font, "invite you to", 2, 92, hex(0xFFD0F0), hex(0x10082A));
    drawLogo(
        image, font, lettering.party, partyScale, centredTop(112, logoScale, partyScale),
        [](double t) {
            // The close stops at 0.45, 0.5 and 0.56 put a sharp dark band across the middle of the
            // letters.
            return gradient({{0.0, hex(0xFFFFFF)},
                             {0.45, hex(0x7CC8FF)},
                             {0.5, hex(0x1B2A7A)},
                             {0.56, hex(0x6A2A9A)},
                             {1.0, hex(0xFFB347)}},
                            t);
        },
        hex(0x0A0418), hex(0xC02AFF), 4);
    drawLabel(image, font, "a demo party invitation", 2, 420, hex(0xFFE0F6), hex(0x1A0730));
    return image;
}

Image makeClosingPicture(const Font& font, const Lettering& lettering) {
    const int partyScale = fittingScale(font, lettering, "party", lettering.party, 2, logoScale,
                                        smallestLogoScale, closingPlace);
    const std::string signature =
        lettering.with.empty() ? lettering.makers : lettering.makers + " - " + lettering.with;
    // With two settings in one line, the key carries inner quotes and fittingScale adds the outer
    // pair, so a refusal names both "makers" and "with" correctly quoted.
    const int signatureScale =
        fittingScale(font, lettering, lettering.with.empty() ? "makers" : "makers\" and \"with",
                     signature, 1, 2, 1, closingPlace);

    Image image(width, height);
    constexpr int horizon = 318;
    // Only the rows above the horizon are painted directly. The water below is made out of them,
    // so sky, stars, sun and hills must all be finished before it.
    for (int y = 0; y < horizon; ++y) {
        const Colour sky = gradient({{0.0, hex(0x0B0620)},
                                     {0.4, hex(0x3B1250)},
                                     {0.75, hex(0xA8325A)},
                                     {1.0, hex(0xFF8A3D)}},
                                    static_cast<double>(y) / horizon);
        for (int x = 0; x < width; ++x) {
            image.at(x, y) = sky;
        }
    }
    drawStars(image, horizon / 2, 0x5EE0A7, 160);
    // A rising sun behind two ranges of hills.
    const double cx = width / 2.0;
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < width; ++x) {
            // The centre is at row 262 and the radius is 80, so the sun reaches from row 182 to
            // row 342 and the horizon cuts off its foot.
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - (horizon - 56));
            image.blend(x, y, hex(0xFFE08A), 0.5 * std::exp(-std::max(0.0, r - 80) / 50));
            // Row 182 is the sun's top and 160 its diameter, so t would reach 1 only at the hidden
            // foot.
            const double t = std::clamp((y - (horizon - 136.0)) / 160, 0.0, 1.0);
            image.blend(x, y, mix(hex(0xFFF3B0), hex(0xFF7A3A), t), coverage(r - 80));
        }
    }
    // Listed from back to front: the second range, lower and darker, paints over the first.
    const struct {
        double base, amplitude;
        int cells;
        std::uint32_t seed;
        Colour colour;
    } ranges[] = {{258, 46, 7, 11, hex(0x5A1F52)}, {286, 34, 11, 23, hex(0x2A0C33)}};
    for (const auto& range : ranges) {
        for (int x = 0; x < width; ++x) {
            // Broad shapes at 0.7 plus detail with four times the cells at 0.3; the next seed
            // keeps the two layers from following each other.
            const double n = tiledNoise(x, 0, width, range.cells, range.seed) * 0.7 +
                             tiledNoise(x, 0, width, range.cells * 4, range.seed + 1) * 0.3;
            // Rows count downwards, so a larger n lifts the ridge: in the first range an n of 0.5
            // puts it at 258 - 23, row 235.
            const double top = range.base - range.amplitude * n;
            for (int y = 0; y < horizon; ++y) {
                image.blend(x, y, range.colour, coverage(top - (y + 0.5)));
            }
        }
    }
    // Water: the sky mirrored, broken into ripples.
    for (int y = horizon; y < height; ++y) {
        const double depth = y - horizon;
        for (int x = 0; x < width; ++x) {
            const double wave = std::sin(x * 0.05 + depth * depth * 0.02) * (1 + depth * 0.06);
            // Each row down looks 0.9 rows further up: depth 100 reads row 227, shifted by the
            // wave. The clamp keeps the source in the finished rows above the water; at the
            // horizon itself a wave of +1 would otherwise read row 318, which is being written.
            const int mirrored =
                std::clamp(static_cast<int>(horizon - 1 - depth * 0.9 + wave), 0, horizon - 1);
            // The mirrored colour darkens with depth, by 0.35 at the horizon and about 0.84 in the
            // bottom row.
            image.at(x, y) = mix(image.at(x, mirrored), hex(0x0C0418), 0.35 + depth / 330);
        }
    }
    // The lettering comes after the water, so it is not mirrored in it.
    drawLabel(image, font, "thank you for watching", 2, 16, hex(0xFFE9C8), hex(0x1A0620));
    drawLabel(image, font, "see you at", 3, 50, hex(0xFFF4DA), hex(0x1A0620));
    drawLogo(
        image, font, lettering.party, partyScale, centredTop(86, logoScale, partyScale),
        [](double t) {
            return gradient({{0.0, hex(0xFFFBE8)},
                             {0.45, hex(0xFFC45A)},
                             {0.5, hex(0x7A1E2E)},
                             {0.56, hex(0xC2305A)},
                             {1.0, hex(0xFF9AC8)}},
                            t);
        },
        hex(0x1A0514), hex(0xFF6A3A), 4);
    drawLabel(image, font, signature, signatureScale, centredTop(400, 2, signatureScale),
              hex(0xFFD9B0), hex(0x12041C));
    return image;
}

// Returns the painted picture and fills key, row by row, with true for each pixel inside a hole;
// whatever key held before is replaced. The holes take their green last of all, over anything
// painted there.
Image makeBackground(const Font& font, const Lettering& lettering, std::vector<bool>& key) {
    const int partyScale =
        fittingScale(font, lettering, "party", lettering.party, 2, 3, 1, namePlate);
    // These two calls are made only for their refusals: the lower plate is lettered at scale 1
    // alone, so the returned scale is not needed.
    fittingScale(font, lettering, "makers", lettering.makers, 1, 1, 1, lowerPlate);
    fittingScale(font, lettering, "with", lettering.with, 1, 1, 1, lowerPlate);
    Image image(width, height);
    key.assign(static_cast<std::size_t>(width) * height, false);

    // Brushed dark steel everywhere, then the holes and the panel cut into it.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The noise is sampled sixty times more finely down the picture than across it, which
            // draws it out into the horizontal streaks of brushed metal.
            const double brush = tiledNoise(x * 0.05, y * 3.0, 64, 16, 7) - 0.5;
            // Three full waves over 480 rows: brightest at rows 0, 160 and 320.
            const double sheen = 0.5 + 0.5 * std::cos((y / 480.0) * 2 * pi * 3);
            Colour steel = mix(hex(0x1C2438), hex(0x39445E), sheen * 0.6 + 0.2);
            steel = mix(steel, hex(0x8090B0), brush * 0.18 + 0.05);
            image.at(x, y) = steel;
        }
    }
    struct Hole {
        double left, top, right, bottom, radius;
    };
    // Only these two bands are redrawn each frame, so the holes stay inside them.
    const Hole holes[] = {{8, 8, 424, 172, 12}, {8, 428, 400, 472, 9}};
    const Hole plates[] = {
        {namePlates[0].left, namePlates[0].top, namePlates[0].right, namePlates[0].bottom, 12},
        {namePlates[1].left, namePlates[1].top, namePlates[1].right, namePlates[1].bottom, 9}};
    const Hole panel = {6, 186, 634, 414, 8};

    // Shades a band of depth pixels on either side of the shape's edge, strongest on the edge
    // itself and gone at the band's limits. Swapping the lit and dark sides is all that makes a
    // shape look sunken instead of raised.
    auto bevel = [&](const Hole& h, double depth, Colour light, Colour dark, bool raised) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const double d = roundedBoxDistance(x + 0.5, y + 0.5, h.left, h.top, h.right,
                                                    h.bottom, h.radius);
                if (d > depth || d < -depth) {
                    continue;
                }
                // Light from the upper left: top and left rims lit when raised.
                const double nx = (x + 0.5 - (h.left + h.right) / 2) / (h.right - h.left);
                // Both offsets run from -0.5 to 0.5 across the shape. At the middle of a raised
                // top edge nx is 0 and ny -0.5, so facing is 0.8 and lit; at the lower right
                // corner it is -1.3 and dark.
                const double ny = (y + 0.5 - (h.top + h.bottom) / 2) / (h.bottom - h.top);
                double facing = -(nx + ny * 1.6);
                if (!raised) {
                    facing = -facing;
                }
                const double ring = 1 - std::abs(d) / depth;
                // Capping at 1 keeps the sides at full strength and fades the shading only where
                // facing passes through 0, so light turns into dark without a hard step.
                image.blend(x, y, facing > 0 ? light : dark,
                            ring * std::min(1.0, std::abs(facing) * 3) * 0.8);
            }
        }
    };

    for (const Hole& plate : plates) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Adding 0.5 measures from the pixel's centre, so a box from 8 to 424 covers
                // pixels 8 to 423.
                const double d = roundedBoxDistance(x + 0.5, y + 0.5, plate.left, plate.top,
                                                    plate.right, plate.bottom, plate.radius);
                const double t = (y - plate.top) / (plate.bottom - plate.top);
                image.blend(x, y, mix(hex(0x4A5878), hex(0x232B40), t), coverage(d));
            }
        }
        bevel(plate, 3, hex(0xB8C8E8), hex(0x0A0E18), true);
    }
    for (const Hole& hole : holes) {
        bevel(hole, 5, hex(0xAFC2E6), hex(0x05070D), false);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // A plain test instead of coverage: a pixel is either key or picture, and a
                // blended edge colour would not match the key.
                if (roundedBoxDistance(x + 0.5, y + 0.5, hole.left, hole.top, hole.right,
                                       hole.bottom, hole.radius) < 0) {
                    key[static_cast<std::size_t>(y) * width + x] = true;
                }
            }
        }
    }

    // The panel under the text: light enough that black and red read on it at a glance.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = roundedBoxDistance(x + 0.5, y + 0.5, panel.left, panel.top,
                                                panel.right, panel.bottom, panel.radius);
            // Beyond half a pixel outside coverage is 0 anyway; leaving early also avoids the
            // shadow's exponentials, which grow quickly above and left of the panel.
            if (d > 1) {
                continue;
            }
            const double t = (y - panel.top) / (panel.bottom - panel.top);
            Colour paper = gradient({{0.0, hex(0xF4F7FB)}, {1.0, hex(0xD9E2EE)}}, t);
            // Faint diagonal hatching gives the paper some life without hurting the text.
            const double hatch = std::fmod(x + y + 1000.0, 12.0) < 1.0 ? 1 : 0;
            paper = mix(paper, hex(0xB9C6DA), hatch * 0.18);
            // The steel bars above and below cast a soft shadow onto the paper.
            const double shadow =
                std::exp(-(y - panel.top) / 5.0) * 0.35 + std::exp(-(x - panel.left) / 4.0) * 0.2;
            // The two shadows add up to 0.55 in the upper left corner, and the upper one falls to
            // about 0.13 five rows down.
            paper = mix(paper, hex(0x4A5570), std::min(0.6, shadow));
            image.blend(x, y, paper, coverage(d));
        }
    }
    // Comes after the paper, which would otherwise cover the inner half of the bevel.
    bevel(panel, 3, hex(0xE0E8F8), hex(0x0A0E18), false);

    // Accent lines along the bars, and a rivet at each plate corner.
    for (int x = 10; x < 630; ++x) {
        // Fades in over columns 10 to 60 and out over 580 to 630; column 35 has half strength.
        const double a = smoothstep(10, 60, x) * (1 - smoothstep(580, 630, x));
        image.blend(x, 179, hex(0x3FD8FF), a * 0.9);
        image.blend(x, 421, hex(0x3FD8FF), a * 0.9);
        image.blend(x, 178, hex(0x3FD8FF), a * 0.3);
        image.blend(x, 422, hex(0x3FD8FF), a * 0.3);
    }
    for (const Hole& plate : plates) {
        const double inset = 9;
        const double corners[][2] = {{plate.left + inset, plate.top + inset},
                                     {plate.right - inset, plate.top + inset},
                                     {plate.left + inset, plate.bottom - inset},
                                     {plate.right - inset, plate.bottom - inset}};
        for (const auto& c : corners) {
            // The rivet's coverage ends 3.1 pixels from its centre, so a box of 4 pixels each way
            // holds all of it.
            for (int y = static_cast<int>(c[1]) - 4; y <= static_cast<int>(c[1]) + 4; ++y) {
                for (int x = static_cast<int>(c[0]) - 4; x <= static_cast<int>(c[0]) + 4; ++x) {
                    const double dx = x + 0.5 - c[0];
                    const double dy = y + 0.5 - c[1];
                    const double r = std::hypot(dx, dy);
                    // Lit towards the upper left: 1 where dx + dy is -2.5 or less, 0 where it is
                    // 2.5 or more.
                    const double lit = std::clamp(0.5 - (dx + dy) / 5, 0.0, 1.0);
                    image.blend(x, y, mix(hex(0x202838), hex(0xD0DCF0), lit), coverage(r - 2.6));
                }
            }
        }
    }

    // The party's name on the upper plate, its makers on the lower one.
    const Mask name = textMask(font, lettering.party, partyScale, 4, 2);
    // The mask's width includes an equal margin on both sides, so centring the mask centres the
    // letters.
    const int nameX = static_cast<int>((plates[0].left + plates[0].right) / 2) - name.width / 2;
    const int nameY = centredTop(50, 3, partyScale);
    drawMask(image, blur(grow(name, 2), 2), nameX + 2, nameY + 2,
             [](int, int) { return hex(0x000000); });
    drawMask(image, grow(name, 1), nameX, nameY, [](int, int) { return hex(0x0A0E18); });
    // The stops are rows of the name at scale 3. The factor 3 / partyScale stretches a smaller
    // name over the same range: at scale 2, 20 rows down gives 50 + 30 = 80, the last stop.
    drawMask(image, name, nameX, nameY, [&](int, int y) {
        return gradient({{50, hex(0xFFFFFF)}, {66, hex(0x9FE8FF)}, {80, hex(0x3F7FD8)}},
                        50 + (y - nameY) * 3.0 / partyScale);
    });
    const Mask word = textMask(font, "invitation", 1, 2, 1);
    const int wordX = static_cast<int>((plates[0].left + plates[0].right) / 2) - word.width / 2;
    drawMask(image, word, wordX + 1, 99, [](int, int) { return hex(0x000000); });
    drawMask(image, word, wordX, 98, [](int, int) { return hex(0xFFB347); });
    const Mask makers = textMask(font, lettering.makers, 1, 2, 1);
    const Mask with = textMask(font, lettering.with, 1, 2, 1);
    const int lowerCentre = static_cast<int>((plates[1].left + plates[1].right) / 2);
    // Without a second line the makers sit in the plate's middle.
    const int makersY = lettering.with.empty() ? 441 : 433;
    drawMask(image, makers, lowerCentre - makers.width / 2 + 1, makersY + 1,
             [](int, int) { return hex(0x000000); });
    drawMask(image, makers, lowerCentre - makers.width / 2, makersY,
             [](int, int) { return hex(0xC8D8F0); });
    if (!lettering.with.empty()) {
        drawMask(image, with, lowerCentre - with.width / 2 + 1, 451,
                 [](int, int) { return hex(0x000000); });
        drawMask(image, with, lowerCentre - with.width / 2, 450,
                 [](int, int) { return hex(0xFFB347); });
    }

    // Where the floor shows, the picture's own colour is never seen.
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Runs after all the painting, so the inner halves of the holes' bevels are replaced too
        // and each key pixel holds exactly the key colour.
        if (key[i]) {
            image.pixels[i] = {0, archive::keyGreen, 0};
        }
    }
    return image;
}

Image makeFloorTexture() {
    constexpr int size = 256;
    // Four tiles to a side: the even number lets the light and dark tiles go on alternating where
    // the texture repeats.
    constexpr int tile = 64;
    Image image(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int tx = x % tile;
            const int ty = y % tile;
            const bool dark = ((x / tile) + (y / tile)) % 2 == 1;
            // Marble: veins bent by noise that repeats with the texture.
            const double turbulence = tiledNoise(x, y, size, 8, 3) * 0.6 +
                                      tiledNoise(x, y, size, 16, 5) * 0.3 +
                                      tiledNoise(x, y, size, 32, 9) * 0.1;
            // The veins' wave repeats every 128 pixels, half the texture's size, so it meets
            // itself at the edges; the noise is tiled over the same size.
            const double vein = std::abs(std::sin((x + y) * 2 * pi / 128 + turbulence * 9));
            // The sixth power leaves only thin lines near the wave's zeros: a vein of 0.1 gives
            // about 0.53, one of 0.5 only 0.016.
            const double streak = std::pow(1 - vein, 6);
            Colour c = dark ? mix(hex(0x2E5D78), hex(0x1F3F58), turbulence)
                            : mix(hex(0xE8DCC0), hex(0xC8B690), turbulence);
            c = mix(c, dark ? hex(0x8FC4DA) : hex(0x8A7350), streak * 0.6);

            // A gold diamond inlaid in every dark tile shows which way the floor turns.
            if (dark) {
                const double dx = std::abs(tx + 0.5 - tile / 2.0);
                const double dy = std::abs(ty + 0.5 - tile / 2.0);
                // Negative inside the diamond, which reaches 16 pixels to either side of the
                // tile's centre but only 10 up and down.
                const double diamond = dx + dy * 1.6 - 16;
                // Wide enough for both mixes below: the gold ends at 0.5 and the dark rim at 1.1.
                if (diamond < 1.5) {
                    const double lit = std::clamp(0.5 - (tx - ty) / 40.0, 0.0, 1.0);
                    const Colour gold = mix(hex(0xB07A28), hex(0xFFE08A), lit);
                    c = mix(c, gold, coverage(diamond));
                    c = mix(c, hex(0x5A3A10), coverage(std::abs(diamond) - 0.6) * 0.8);
                }
            }
            // Bevelled tile edges and a dark joint between tiles.
            const int edge = std::min({tx, ty, tile - 1 - tx, tile - 1 - ty});
            if (edge < 4) {
                // A pixel near both a lit and a dark side, as in the upper right corner, counts as
                // dark.
                const bool litSide =
                    (tx < 4 || ty < 4) && !(tile - 1 - tx < 4 || tile - 1 - ty < 4);
                c = mix(c, litSide ? hex(0xFFFFFF) : hex(0x000000), (4 - edge) * 0.07);
            }
            // Neighbouring tiles each give their outermost pixel, so the joint between them is two
            // pixels wide.
            if (edge == 0) {
                c = hex(0x3A3444);
            }
            // The boxes darken the floor by 30 with wrapping bytes: keep every channel above.
            c.r = std::max(c.r, 34.0);
            c.g = std::max(c.g, 34.0);
            c.b = std::max(c.b, 34.0);
            // Stored only after the lower limit has been applied, since the mixing above can fall
            // below it: the dark tile's red of 0x1F is 31, and its darkened edges go lower still.
            image.at(x, y) = c;
        }
    }
    return image;
}

}  // namespace makedata
