// The default floor texture: marble tiles, a gold diamond in every dark one, repeating so the
// floor tiles without seams.
#include <algorithm>
#include <cmath>

#include "painting.h"

namespace makedata {

Image makeFloorTexture() {
    constexpr int size = 256;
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
            const double vein = std::abs(std::sin((x + y) * 2 * pi / 128 + turbulence * 9));
            const double streak = std::pow(1 - vein, 6);
            Colour c = dark ? mix(hex(0x2E5D78), hex(0x1F3F58), turbulence)
                            : mix(hex(0xE8DCC0), hex(0xC8B690), turbulence);
            c = mix(c, dark ? hex(0x8FC4DA) : hex(0x8A7350), streak * 0.6);

            // A gold diamond inlaid in every dark tile shows which way the floor turns.
            if (dark) {
                const double dx = std::abs(tx + 0.5 - tile / 2.0);
                const double dy = std::abs(ty + 0.5 - tile / 2.0);
                const double diamond = dx + dy * 1.6 - 16;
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
                const bool litSide =
                    (tx < 4 || ty < 4) && !(tile - 1 - tx < 4 || tile - 1 - ty < 4);
                c = mix(c, litSide ? hex(0xFFFFFF) : hex(0x000000), (4 - edge) * 0.07);
            }
            if (edge == 0) {
                c = hex(0x3A3444);
            }
            // The boxes darken the floor by 30 with wrapping bytes: keep every channel above.
            c.r = std::max(c.r, 34.0);
            c.g = std::max(c.g, 34.0);
            c.b = std::max(c.b, 34.0);
            image.at(x, y) = c;
        }
    }
    return image;
}

}  // namespace makedata
