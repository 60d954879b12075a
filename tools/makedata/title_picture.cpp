// The default title picture: its makers "invite you to" the party, its name in large lettering
// over a starry sky, a striped sun sinking into the horizon and a glowing floor grid.
#include <algorithm>
#include <cmath>

#include "painting.h"

namespace makedata {

namespace {

// A striped sun sinking into the horizon, and a glowing floor grid running towards it.
void drawSunAndGrid(Image& image, int horizon, double sunRadius, Colour sunTop, Colour sunBottom,
                    Colour gridColour, Colour ground) {
    // Distances are taken from pixel centres (x + 0.5), so the disc comes out symmetric about the
    // middle of the image.
    const double cx = image.width / 2.0;
    for (int y = 0; y < horizon; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - horizon;
            const double r = std::sqrt(dx * dx + dy * dy);
            // The halo has strength 0.35 over the whole disc, where max() holds the exponent at 0,
            // and outside the rim it falls by a factor of e every 40 pixels.
            image.blend(x, y, sunTop, 0.35 * std::exp(-std::max(0.0, r - sunRadius) / 40));
            // t is 0 at the top of the sun and reaches 1 at the horizon; the clamp covers the sky
            // rows above the disc.
            const double t = std::clamp((y - (horizon - sunRadius)) / sunRadius, 0.0, 1.0);
            // Gaps widen towards the horizon.
            const double band = std::fmod(horizon - y, 16.0);
            // Nothing is cut until t passes 0.45, so about the top 53 rows of a sun of radius 118
            // stay whole.
            const double gap = t > 0.45 ? (t - 0.45) * 14 : 0;
            const double cut = gap > 0 ? coverage(gap - band) : 0;
            image.blend(x, y, mix(sunTop, sunBottom, t), coverage(r - sunRadius) * (1 - cut));
        }
    }
    for (int y = horizon; y < image.height; ++y) {
        // Counting from 1 keeps the division below away from zero. Distance shrinks as rows go
        // down: depth 1 gives z = 4000, depth 10 gives 400.
        const double depth = y - horizon + 1.0;
        const double z = 4000.0 / depth;
        for (int x = 0; x < image.width; ++x) {
            image.at(x, y) = mix(ground, hex(0x000000), std::min(1.0, depth / 260));
            const double worldX = (x + 0.5 - cx) * z / 400;
            const double perPixelX = z / 400 / 24;
            const double fx = worldX / 24;
            const double lineX = coverage(std::abs(fx - std::round(fx)) / perPixelX - 0.7);
            const double fz = z / 60;
            // The same conversion for rows: the slope of 4000 / depth / 60. It grows so fast near
            // the horizon that the cross lines there merge.
            const double perPixelZ = 4000.0 / (depth * depth) / 60;
            const double lineZ = coverage(std::abs(fz - std::round(fz)) / perPixelZ - 0.7);
            // Lines start faint at the horizon and reach full strength at depth 52.
            const double line = std::max(lineX, lineZ) * std::min(1.0, 0.35 + depth / 80);
            image.blend(x, y, gridColour, line);
        }
        // The horizon glows where the grid meets the sky.
        const double glow = std::exp(-(depth - 1) / 6);
        // The first ground row gets 60% of the grid colour, the row six further down about 22%.
        for (int x = 0; x < image.width; ++x) {
            image.blend(x, y, gridColour, glow * 0.6);
        }
    }
}

}  // namespace

// Settles the three scales first, then paints from back to front: sky, stars, sun and grid,
// lettering. The sky and the ground assign their pixels outright, so whatever should show over
// them has to be drawn later.
Image makeTitlePicture(const Font& font, const Lettering& lettering) {
    const int makersScale =
        fittingScale(font, lettering, "makers", lettering.makers, 1, 2, 1, titlePlace);
    // Built even when there is no second name; the zero scale below then keeps the bare "and " off
    // the picture.
    const std::string with = "and " + lettering.with;
    const int withScale = lettering.with.empty()
                              ? 0
                              : fittingScale(font, lettering, "with", with, 1, 2, 1, titlePlace);
    const int partyScale = fittingScale(font, lettering, "party", lettering.party, 2, logoScale,
                                        smallestLogoScale, titlePlace);

    Image image(width, height);
    // Shared by the sky gradient, the stars and the sun and grid, which must all meet at this row.
    constexpr int horizon = 352;
    for (int y = 0; y < height; ++y) {
        // Rows below the horizon ask for positions above 1, but drawSunAndGrid overwrites them.
        // The cast avoids an integer division, which would give 0 for every sky row.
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
    if (withScale > 0) {
        drawLabel(image, font, with, withScale, centredTop(52, 2, withScale), hex(0x9FE8FF),
                  hex(0x10082A));
    }
    drawLabel(image, font, "invite you to", 2, 92, hex(0xFFD0F0), hex(0x10082A));
    // The colours drop from light to dark blue between 0.45 and 0.5, a sharp break that makes the
    // letters look like polished metal.
    drawLogo(
        image, font, lettering.party, partyScale, centredTop(112, logoScale, partyScale),
        [](double t) {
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

}  // namespace makedata
