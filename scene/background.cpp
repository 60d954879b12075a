// The background picture laid over the floor and the boxes, and the record of what each
// drawing step wrote, which says where the picture must be laid again.
#include <cstring>

#include "scene/scene.h"

FrameDamage frameDamage;
FrameDamage changedSinceText;

namespace {

// Where the frame's picture pixels may no longer hold the picture, in two parts: drawn over
// since the last compose (and shown, so laying the picture there changes the frame), and
// drawn under it (covered again before anything is shown).
FrameDamage backgroundCovered;
FrameDamage backgroundUnder;
std::uint32_t laidPictures = 0;

// The columns of row y from its first key pixel to its last; empty when it has none.
ColumnSpan keySpan(int y) {
    const std::uint32_t first = backgroundKeyRuns.rowStart[y];
    const std::uint32_t end = backgroundKeyRuns.rowStart[y + 1];
    if (first == end) {
        return {frameWidth, 0};
    }
    const PixelRun& last = backgroundKeyRuns.runs[end - 1];
    return {backgroundKeyRuns.runs[first].start,
            static_cast<std::uint16_t>(last.start + last.count)};
}

// The runs of picture pixels of row y, cut to the columns left to right - 1.
void layPictureRuns(int y, int left, int right) {
    const int rowOffset = y * frameWidth;
    const PixelRun* run = backgroundPictureRuns.runs.data() + backgroundPictureRuns.rowStart[y];
    const PixelRun* last =
        backgroundPictureRuns.runs.data() + backgroundPictureRuns.rowStart[y + 1];
    for (; run != last && run->start < right; ++run) {
        const int start = std::max<int>(run->start, left);
        const int end = std::min<int>(run->start + run->count, right);
        if (start < end) {
            std::memcpy(frameBuffer.data() + rowOffset + start,
                        backgroundImage.data() + rowOffset + start, (end - start) * sizeof(Pixel));
        }
    }
}

}  // namespace

bool rowHasHoles(int y, int left, int right) {
    if (y < 0 || y >= frameHeight) {
        return false;
    }
    const ColumnSpan key = keySpan(y);
    return key.left < right && left < key.right;
}

void reportDamage(Layer layer, int top, int bottom, int left, int right) {
    if (layer == Layer::over || layer == Layer::kept) {
        if (layer == Layer::over) {
            backgroundCovered.mark(top, bottom, left, right);
        }
        frameDamage.mark(top, bottom, left, right);
        changedSinceText.mark(top, bottom, left, right);
        return;
    }
    if (layer == Layer::under) {
        backgroundUnder.mark(top, bottom, left, right);
    }
    // What lies under the picture shows only in its holes.
    top = std::max(top, 0);
    bottom = std::min(bottom, frameHeight);
    for (int y = top; y < bottom; ++y) {
        const ColumnSpan key = keySpan(y);
        const int start = std::max<int>(left, key.left);
        const int end = std::min<int>(right, key.right);
        if (start < end) {
            frameDamage.markRow(y, start, end);
            changedSinceText.markRow(y, start, end);
        }
    }
}

// The rule: every picture pixel of backgroundImage (green byte not 190) is copied into the
// frame, and a key pixel keeps what the frame holds. The frame keeps the picture from one
// frame to the next wherever nothing was drawn on it, so only the columns that the drawing
// steps reported since the last compose are laid again, and of them only the picture's runs.
void composeBackground() {
    if (laidPictures != picturesIndexed) {
        // New pictures: the frame holds the old one everywhere.
        laidPictures = picturesIndexed;
        backgroundCovered.markAll();
    }
    frameDamage.add(backgroundCovered);
    for (int y = 0; y < frameHeight; ++y) {
        // An empty span is {640, 0}, so the min and max keep the other one.
        const ColumnSpan covered = backgroundCovered.rows[y];
        const ColumnSpan under = backgroundUnder.rows[y];
        const int left = std::min(covered.left, under.left);
        const int right = std::max(covered.right, under.right);
        if (left < right) {
            layPictureRuns(y, left, right);
            // Text left in the frame there, drawn under as well, is drawn again.
            changedSinceText.markRow(y, left, right);
        }
    }
    backgroundCovered.clear();
    backgroundUnder.clear();
}
