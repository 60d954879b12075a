/*
 * Supplies the arithmetic the pictures are painted with: colours as doubles on a 0 to 255 scale,
 * text turned into masks, noise, and distances to rounded boxes. Text goes from font glyphs
 * through textMask into a Mask of coverage, which grow and blur turn into new masks for outlines
 * and shadows. Colour reaches a picture through Image::blend. Random keeps the one running state
 * here; the noise is a pure function of position and seed, so it can be asked for in any order.
 */
#include <algorithm>
#include <cmath>

#include "makedata.h"

namespace makedata {

Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Takes 0xRRGGBB; the shifts bind tighter than the masks. 0xFF8A3D gives 255, 138, 61.
Colour hex(std::uint32_t rgb) {
    return {static_cast<double>(rgb >> 16 & 0xFF), static_cast<double>(rgb >> 8 & 0xFF),
            static_cast<double>(rgb & 0xFF)};
}

// Clamping alpha lets callers pass strengths that stray outside 0..1. The coordinates aren't
// checked here, so callers keep them inside the picture.
void Image::blend(int x, int y, Colour c, double alpha) {
    Colour& p = at(x, y);
    p = mix(p, c, std::clamp(alpha, 0.0, 1.0));
}

namespace {

// Inked columns of a glyph, so large lettering can be set tight.
std::pair<int, int> inkColumns(const Glyph& glyph) {
    // Both start outside the glyph, so the first inked column found replaces them both.
    int first = glyphColumns;
    int last = -1;
    for (const auto& row : glyph) {
        for (int column = 0; column < glyphColumns; ++column) {
            if (row[column]) {
                first = std::min(first, column);
                last = std::max(last, column);
            }
        }
    }
    return {first, last};
}

}  // namespace

namespace {
// The advance for a character the font has no glyph for, in unscaled columns; no letter spacing is
// added to it.
constexpr int spaceColumns = 6;
}  // namespace

// Width in unscaled columns, with spacing after each glyph except one that ends the text. Glyphs 5
// and 7 columns wide with spacing 2 give 5 + 2 + 7 = 14. textMask sizes its mask by this, so both
// must advance by the same rules.
int textColumns(const Font& font, std::string_view text, int spacing) {
    int columns = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph* glyph = font.find(text[i]);
        if (glyph == nullptr) {
            columns += spaceColumns;
            continue;
        }
        const auto [first, last] = inkColumns(*glyph);
        columns += last - first + 1 + (i + 1 < text.size() ? spacing : 0);
    }
    return columns;
}

// The margin is in pixels, not scaled, and surrounds the text on all sides. grow and blur keep a
// mask's size, so it is the only room they have to spread into.
Mask textMask(const Font& font, std::string_view text, int scale, int margin, int spacing) {
    const int columns = textColumns(font, text, spacing);
    Mask mask(columns * scale + 2 * margin, glyphRows * scale + 2 * margin);
    int pen = 0;
    for (char c : text) {
        const Glyph* glyph = font.find(c);
        if (glyph == nullptr) {
            pen += spaceColumns;
            continue;
        }
        const auto [first, last] = inkColumns(*glyph);
        for (int row = 0; row < glyphRows; ++row) {
            for (int column = first; column <= last; ++column) {
                if (!(*glyph)[row][column]) {
                    continue;
                }
                for (int sy = 0; sy < scale; ++sy) {
                    for (int sx = 0; sx < scale; ++sx) {
                        // Subtracting first sets the glyph's first inked column right at the pen.
                        // With margin 4, scale 3 and pen 0, ink in columns 3 to 9 starts at x = 4
                        // and its last block at x = 22.
                        mask.at(margin + (pen + column - first) * scale + sx,
                                margin + row * scale + sy) = 1;
                    }
                }
            }
        }
        pen += last - first + 1 + spacing;
    }
    return mask;
}

Mask grow(const Mask& mask, int radius) {
    Mask out(mask.width, mask.height);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            double best = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    // A round pen, softened at its rim.
                    const double edge = std::sqrt(dx * dx + dy * dy) - radius;
                    // For radius 2, a neighbour 2 pixels away counts half, one at (2, 1) about
                    // 0.26, and the corner (2, 2) nothing, which rounds the pen.
                    const double weight = std::clamp(0.5 - edge, 0.0, 1.0);
                    best = std::max(best, mask.sample(x + dx, y + dy) * weight);
                }
            }
            out.at(x, y) = best;
        }
    }
    return out;
}

Mask blur(const Mask& mask, int radius) {
    // Three box passes come close to a Gaussian.
    Mask current = mask;
    for (int pass = 0; pass < 3; ++pass) {
        // Each pass averages along rows into a second mask, then down columns back into the first;
        // averaging in place would feed blurred values into their neighbours. Three passes spread
        // ink up to 3 * radius pixels, 6 for radius 2.
        Mask across(current.width, current.height);
        for (int y = 0; y < current.height; ++y) {
            for (int x = 0; x < current.width; ++x) {
                double sum = 0;
                for (int d = -radius; d <= radius; ++d) {
                    sum += current.sample(x + d, y);
                }
                across.at(x, y) = sum / (2 * radius + 1);
            }
        }
        for (int y = 0; y < current.height; ++y) {
            for (int x = 0; x < current.width; ++x) {
                double sum = 0;
                for (int d = -radius; d <= radius; ++d) {
                    sum += across.sample(x, y + d);
                }
                current.at(x, y) = sum / (2 * radius + 1);
            }
        }
    }
    return current;
}

// The mask's width includes its margins. A mask wider than the frame gives a negative left edge.
int centred(const Mask& mask, int frameWidth) {
    return (frameWidth - mask.width) / 2;
}

// A xorshift generator: the same starting state repeats the same sequence, and a state of 0 would
// stay 0.
std::uint32_t Random::next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

double Random::unit() {
    // Dividing by 2^32 keeps the result at 0 or above and below 1.
    return next() / 4294967296.0;
}

namespace {

double lattice(int x, int y, std::uint32_t seed) {
    // Hashes a lattice point in unsigned arithmetic, where overflow wraps by definition. The low
    // 24 bits are then scaled to 0..1, both ends included.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                      static_cast<std::uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / 16777215.0;
}

}  // namespace

double tiledNoise(double x, double y, int period, int cells, std::uint32_t seed) {
    // cells lattice points across one period, wrapped so the noise tiles.
    const double scale = static_cast<double>(cells) / period;
    const double fx = x * scale;
    const double fy = y * scale;
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const double tx = fx - x0;
    const double ty = fy - y0;
    // Smoothed weights have zero slope at the lattice points, so no creases show between cells: tx
    // = 0.25 becomes about 0.156.
    const double sx = tx * tx * (3 - 2 * tx);
    const double sy = ty * ty * (3 - 2 * ty);
    auto at = [&](int i, int j) {
        // The double modulo brings negative indices into range too: with 16 cells, -1 becomes 15.
        return lattice(((i % cells) + cells) % cells, ((j % cells) + cells) % cells, seed);
    };
    const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

double roundedBoxDistance(double x, double y, double left, double top, double right, double bottom,
                          double radius) {
    const double cx = (left + right) / 2;
    const double cy = (top + bottom) / 2;
    // Half the box's size less the radius: the core that the rounded rim surrounds. The radius
    // should be at most half the shorter side, or this goes negative.
    const double hx = (right - left) / 2 - radius;
    const double hy = (bottom - top) / 2 - radius;
    const double qx = std::abs(x - cx) - hx;
    const double qy = std::abs(y - cy) - hy;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    // Negative inside, 0 on the rim, positive outside. For a box from (8, 8) to (424, 172) with
    // radius 12, the centre gives -70 - 12 = -82, and the corner point (424, 172) gives 16.97 -
    // 12, about 5, as the rounding leaves it outside.
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

}  // namespace makedata
