// The default background: brushed steel with the key-green holes the floor shows through, the
// light panel under the text, and the plates lettered with the party's name and its makers.
#include <algorithm>
#include <cmath>

#include "painting.h"

namespace makedata {

Image makeBackground(const Font& font, const Lettering& lettering, std::vector<bool>& key) {
    const int partyScale =
        fittingScale(font, lettering, "party", lettering.party, 2, 3, 1, namePlate);
    fittingScale(font, lettering, "makers", lettering.makers, 1, 1, 1, lowerPlate);
    fittingScale(font, lettering, "with", lettering.with, 1, 1, 1, lowerPlate);
    Image image(width, height);
    key.assign(static_cast<std::size_t>(width) * height, false);

    // Brushed dark steel everywhere, then the holes and the panel cut into it.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double brush = tiledNoise(x * 0.05, y * 3.0, 64, 16, 7) - 0.5;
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
                const double ny = (y + 0.5 - (h.top + h.bottom) / 2) / (h.bottom - h.top);
                double facing = -(nx + ny * 1.6);
                if (!raised) {
                    facing = -facing;
                }
                const double ring = 1 - std::abs(d) / depth;
                image.blend(x, y, facing > 0 ? light : dark,
                            ring * std::min(1.0, std::abs(facing) * 3) * 0.8);
            }
        }
    };

    for (const Hole& plate : plates) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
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
            paper = mix(paper, hex(0x4A5570), std::min(0.6, shadow));
            image.blend(x, y, paper, coverage(d));
        }
    }
    bevel(panel, 3, hex(0xE0E8F8), hex(0x0A0E18), false);

    // Accent lines along the bars, and a rivet at each plate corner.
    for (int x = 10; x < 630; ++x) {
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
            for (int y = static_cast<int>(c[1]) - 4; y <= static_cast<int>(c[1]) + 4; ++y) {
                for (int x = static_cast<int>(c[0]) - 4; x <= static_cast<int>(c[0]) + 4; ++x) {
                    const double dx = x + 0.5 - c[0];
                    const double dy = y + 0.5 - c[1];
                    const double r = std::hypot(dx, dy);
                    const double lit = std::clamp(0.5 - (dx + dy) / 5, 0.0, 1.0);
                    image.blend(x, y, mix(hex(0x202838), hex(0xD0DCF0), lit), coverage(r - 2.6));
                }
            }
        }
    }

    // The party's name on the upper plate, its makers on the lower one.
    const Mask name = textMask(font, lettering.party, partyScale, 4, 2);
    const int nameX = static_cast<int>((plates[0].left + plates[0].right) / 2) - name.width / 2;
    const int nameY = centredTop(50, 3, partyScale);
    drawMask(image, blur(grow(name, 2), 2), nameX + 2, nameY + 2,
             [](int, int) { return hex(0x000000); });
    drawMask(image, grow(name, 1), nameX, nameY, [](int, int) { return hex(0x0A0E18); });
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
        if (key[i]) {
            image.pixels[i] = {0, archive::keyGreen, 0};
        }
    }
    return image;
}

}  // namespace makedata
