/*
 * Shrinks a picture to a square icon by averaging: each icon pixel takes the mean, channel by
 * channel, of one block of the picture's centred square.
 */
#include "tools/party/icon.h"

#include <algorithm>
#include <cstddef>

namespace party {

std::vector<Pixel> iconPixels(const Pixel* picture, int width, int height, int size) {
    const int side = std::min(width, height);
    const int left = (width - side) / 2;
    const int top = (height - side) / 2;
    std::vector<Pixel> icon(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        // The block's rows and columns: whole pixels of the square, as evenly as they divide.
        const int y0 = top + y * side / size;
        // Neighbouring blocks share this bound, so no row is skipped or counted twice: side 10 at
        // size 4 gives heights 2, 3, 2, 3. The size must not exceed the side, or a block is empty
        // and count is 0.
        const int y1 = top + (y + 1) * side / size;
        for (int x = 0; x < size; ++x) {
            const int x0 = left + x * side / size;
            const int x1 = left + (x + 1) * side / size;
            const int count = (y1 - y0) * (x1 - x0);
            int sums[3] = {0, 0, 0};
            for (int v = y0; v < y1; ++v) {
                for (int u = x0; u < x1; ++u) {
                    const Pixel p = picture[static_cast<std::size_t>(v) * width + u];
                    sums[0] += static_cast<int>(p >> 16 & 0xFF);
                    sums[1] += static_cast<int>(p >> 8 & 0xFF);
                    sums[2] += static_cast<int>(p & 0xFF);
                }
            }
            const auto mean = [count](int sum) {
                // Doubling both terms adds half a count before the division: a sum of 7 over 2
                // pixels gives 16 / 4 = 4.
                return static_cast<Pixel>((2 * sum + count) / (2 * count));
            };
            icon[static_cast<std::size_t>(y) * size + x] =
                mean(sums[0]) << 16 | mean(sums[1]) << 8 | mean(sums[2]);
        }
    }
    return icon;
}

}  // namespace party
