#include "display/changed_rows.h"

namespace {

// What one more request costs the server, counted in rows it could copy instead: unchanged
// rows up to this many between two changed ones are sent with them.
constexpr int requestRows = 4;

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

// Whole rows: the server copies a rectangle as wide as the image as one block, and a
// narrower one row by row, which measured slower for a third of the pixels than for all of
// them. Present's copy from a pixmap into the window measured the same: the changed spans
// themselves as its region, in as many rectangles or in three, cost the server more than these
// rows, with half the pixels. Runs of changed rows are joined across short gaps; the last
// rectangle allowed takes in everything below it.
int changedRectangles(const FrameDamage& rows, ChangedRectangles& rectangles) {
    int count = 0;
    int top = -1;
    int bottom = -1;  // one past the last changed row of the open rectangle
    for (int y = 0; y < frameHeight; ++y) {
        if (rows.rows[y].empty()) {
            continue;
        }
        if (top >= 0 && y - bottom > requestRows && count < maxChangedRectangles - 1) {
            rectangles[count++] = {0, top, frameWidth, bottom - top};
            top = -1;
        }
        if (top < 0) {
            top = y;
        }
        bottom = y + 1;
    }
    if (top >= 0) {
        rectangles[count++] = {0, top, frameWidth, bottom - top};
    }
    return count;
}
