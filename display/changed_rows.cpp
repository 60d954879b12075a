#include "display/changed_rows.h"

#include <algorithm>

namespace {

// What one more request costs the server, counted in pixels it could copy instead: a row
// joins the rectangle above it unless that would copy more than this many pixels for
// nothing.
constexpr int requestPixels = 4 * frameWidth;

int area(const ChangedRectangle& r) {
    return r.width * r.height;
}

}  // namespace

void convertChangedRows(const Pixel* frame, const FrameDamage& rows, PixelConverter converter,
                        std::uint8_t* image, int rowStride, int bytesPerPixel) {
    for (int y = 0; y < frameHeight; ++y) {
        const ColumnSpan span = rows.rows[y];
        if (!span.empty()) {
            converter(frame + y * frameWidth + span.left,
                      image + y * rowStride + span.left * bytesPerPixel, span.right - span.left);
        }
    }
}

// Rows are taken top to bottom; each joins the open rectangle (widening it, and taking in
// any unchanged rows between) while that wastes less than a request would cost, and opens a
// new one otherwise. The last rectangle allowed takes in everything below it.
int changedRectangles(const FrameDamage& rows, ChangedRectangles& rectangles) {
    int count = 0;
    bool open = false;
    ChangedRectangle current{};
    for (int y = 0; y < frameHeight; ++y) {
        const ColumnSpan span = rows.rows[y];
        if (span.empty()) {
            continue;
        }
        if (open) {
            const int left = std::min<int>(current.left, span.left);
            const int right = std::max<int>(current.left + current.width, span.right);
            const ChangedRectangle joined{left, current.top, right - left, y + 1 - current.top};
            const int apart = area(current) + (span.right - span.left);
            if (count == maxChangedRectangles - 1 || area(joined) - apart <= requestPixels) {
                current = joined;
                continue;
            }
            rectangles[count++] = current;
        }
        current = {span.left, y, span.right - span.left, 1};
        open = true;
    }
    if (open) {
        rectangles[count++] = current;
    }
    return count;
}
