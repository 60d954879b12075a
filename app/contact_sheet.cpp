#include "app/contact_sheet.h"

#include <algorithm>

#include "app/capture_options.h"
#include "app/timeline.h"
#include "scene/scene.h"

namespace {

// The last frame of the reveal, the title picture whole.
constexpr long revealedFrame = revealFrames - 1;
// Presentations after the Escape when the closing picture has covered the frame for some time.
constexpr long closedAfterEscape = 250;
static_assert(closedAfterEscape < closingPresentations);
// Cells to a row, and the pixels between them.
constexpr int sheetColumns = 4;
constexpr int sheetGap = 8;
constexpr Pixel sheetBackground = 0x202020;

}  // namespace

// The screenshot's frame and a page period on for each page after it.
std::vector<long> contactSheetFrames(long& escape) {
    std::vector<long> frames = {revealedFrame};
    const long pages = textLineCount / pageLines;
    for (long page = 0; page < pages; ++page) {
        frames.push_back(defaultScreenshotFrame + page * pageFrames);
    }
    escape = frames.back() + 1;
    frames.push_back(escape + closedAfterEscape);
    return frames;
}

ContactSheet::ContactSheet(const std::vector<long>& frames)
    : frames_(frames),
      columns_(std::min<int>(sheetColumns, static_cast<int>(frames.size()))),
      rows_((static_cast<int>(frames.size()) + columns_ - 1) / columns_),
      width_(columns_ * frameWidth + (columns_ - 1) * sheetGap),
      height_(rows_ * frameHeight + (rows_ - 1) * sheetGap),
      pixels_(static_cast<std::size_t>(width_) * height_, sheetBackground) {}

void ContactSheet::place(long index, const Pixel* frame) {
    for (std::size_t cell = 0; cell < frames_.size(); ++cell) {
        if (frames_[cell] != index) {
            continue;
        }
        const int left = static_cast<int>(cell) % columns_ * (frameWidth + sheetGap);
        const int top = static_cast<int>(cell) / columns_ * (frameHeight + sheetGap);
        for (int y = 0; y < frameHeight; ++y) {
            std::copy_n(frame + y * frameWidth, frameWidth,
                        pixels_.begin() + (static_cast<std::size_t>(top + y) * width_ + left));
        }
    }
}

std::string ContactSheet::writeBeside(const std::filesystem::path& path, int scale) const {
    return writePngBeside(path.c_str(), pixels_.data(), width_, height_, scale);
}
