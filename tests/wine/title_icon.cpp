/*
 * Averages blocks of the picture's centred square, going through the icon's pixels row by row from
 * the top.
 */
#include "tests/wine/title_icon.h"

#include <algorithm>
#include <cstddef>

std::vector<Pixel> titleIcon(const std::vector<Pixel>& picture, int width, int height, int size) {
    const int side = std::min(width, height);
    // For a 640 x 480 picture and size 16, side is 480, block 30, left 80, top 0 and count 900.
    const int block = side / size;
    const int left = (width - side) / 2;
    const int top = (height - side) / 2;
    const int count = block * block;
    std::vector<Pixel> icon;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Pixel pixel = 0;
            // Each channel is summed apart, so no carry from one reaches the next.
            for (const int shift : {16, 8, 0}) {
                int sum = 0;
                for (int v = 0; v < block; ++v) {
                    for (int u = 0; u < block; ++u) {
                        const std::size_t at =
                            static_cast<std::size_t>(top + y * block + v) * width + left +
                            x * block + u;
                        sum += (picture[at] >> shift) & 0xFF;
                    }
                }
                // Adding half of count before dividing rounds to the nearest whole number.
                pixel |= static_cast<Pixel>((sum + count / 2) / count) << shift;
            }
            icon.push_back(pixel);
        }
    }
    return icon;
}
