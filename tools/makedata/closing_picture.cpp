// The default closing picture: "see you at" the party in large lettering over a sun rising
// behind hills and mirrored in rippling water, signed by its makers.
#include <algorithm>
#include <cmath>

#include "painting.h"

namespace makedata {

// Painted back to front: sky, stars, sun, hills, then water, which copies rows already painted
// above it, and the lettering last so that nothing covers it or is mirrored. Moving a step changes
// what hides what, and anything to be reflected must be drawn before the water loop.
Image makeClosingPicture(const Font& font, const Lettering& lettering) {
    const int partyScale = fittingScale(font, lettering, "party", lettering.party, 2, logoScale,
                                        smallestLogoScale, closingPlace);
    // With no second line the makers stand alone, so no dangling " - " is left at the end.
    const std::string signature =
        lettering.with.empty() ? lettering.makers : lettering.makers + " - " + lettering.with;
    const int signatureScale =
        fittingScale(font, lettering, lettering.with.empty() ? "makers" : "makers\" and \"with",
                     signature, 1, 2, 1, closingPlace);

    Image image(width, height);
    constexpr int horizon = 318;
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
            // The sun's centre is 56 rows above the horizon, at y = 262, so its disc of radius 80
            // spans y 182 to 342 and the loop's end at 318 cuts it off where the water begins.
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - (horizon - 56));
            // The glow is at half strength up to the disc's edge and fades by a factor of e every
            // 50 pixels: at r = 130 it is about 0.18.
            image.blend(x, y, hex(0xFFE08A), 0.5 * std::exp(-std::max(0.0, r - 80) / 50));
            // t runs over the disc's full height, from 0 at y = 182 to 1 at y = 342, so the
            // visible part stops at about 0.84.
            const double t = std::clamp((y - (horizon - 136.0)) / 160, 0.0, 1.0);
            image.blend(x, y, mix(hex(0xFFF3B0), hex(0xFF7A3A), t), coverage(r - 80));
        }
    }
    const struct {
        double base, amplitude;
        int cells;
        std::uint32_t seed;
        Colour colour;
    } ranges[] = {{258, 46, 7, 11, hex(0x5A1F52)}, {286, 34, 11, 23, hex(0x2A0C33)}};
    // The farther range comes first and the nearer, darker one is painted over it. Noise lies in
    // 0..1, so the crests stay within y 212 to 258 and 252 to 286, both above the horizon.
    for (const auto& range : ranges) {
        for (int x = 0; x < width; ++x) {
            // Two layers of noise, the second four times as fine and with its own seed. The
            // weights add up to 1, which keeps n in 0..1, and a period of width makes the outline
            // meet itself at the edges.
            const double n = tiledNoise(x, 0, width, range.cells, range.seed) * 0.7 +
                             tiledNoise(x, 0, width, range.cells * 4, range.seed + 1) * 0.3;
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
            // The squared depth packs the ripples closer together further down, while their height
            // grows from 1 pixel at the horizon to 7 at depth 100.
            const double wave = std::sin(x * 0.05 + depth * depth * 0.02) * (1 + depth * 0.06);
            // The clamp keeps the source row in 0..317, so the loop reads finished sky and not
            // water it has already written. At depth 100 the row is 227, give or take the wave.
            const int mirrored =
                std::clamp(static_cast<int>(horizon - 1 - depth * 0.9 + wave), 0, horizon - 1);
            // The water darkens with depth: 35% of the dark colour at the horizon, 65% at depth
            // 99.
            image.at(x, y) = mix(image.at(x, mirrored), hex(0x0C0418), 0.35 + depth / 330);
        }
    }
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

}  // namespace makedata
