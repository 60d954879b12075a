// The parts of a frame that changed, as the presentation uses them: the spans of each row to
// convert into a shared image, and a few rectangles to send to the server.
#pragma once

#include <array>
#include <cstdint>

#include "assets/frame_damage.h"
#include "display/display.h"

// Converts the span of every row that rows names from frame into image, whose rows lie
// rowStride bytes apart and hold bytesPerPixel bytes a pixel.
void convertChangedRows(const Pixel* frame, const FrameDamage& rows, PixelConverter converter,
                        std::uint8_t* image, int rowStride, int bytesPerPixel);

struct ChangedRectangle {
    int left, top, width, height;
};
inline constexpr int maxChangedRectangles = 8;
using ChangedRectangles = std::array<ChangedRectangle, maxChangedRectangles>;

// Rectangles of whole rows that together cover every span rows names, top to bottom; returns
// how many.
int changedRectangles(const FrameDamage& rows, ChangedRectangles& rectangles);
