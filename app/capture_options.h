// The capture's command line: which frames become pictures, where Escape is pressed, when the
// run ends, and the screenshot, contact sheet or video asked for, read through the one option
// reader (app/options.h) and checked whole before anything is drawn.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/timeline.h"
#include "app/video_presets.h"

// The largest --scale: each scale is the same in frames, screenshots, sheets and videos, and
// the video sites serve a picture whole up to their tallest tier.
inline constexpr int largestCaptureScale = tallestUploadHeight / frameHeight;

// The screenshot's frame unless told: the first page at rest.
inline constexpr long defaultScreenshotFrame = firstPageRestFrame;

// The largest frame number taken: days of capture at any speed, and far from where counts,
// sample numbers and file sizes of a run could overflow.
inline constexpr long largestFrame = 999'999'999;

// Sorted, non-overlapping inclusive ranges of frame indices. Ranges are gathered by add and
// sorted and merged once by settle, so long lists cost n log n.
class FrameSet {
  public:
    void add(long first, long last) { ranges_.emplace_back(first, last); }
    void settle();
    bool contains(long index) const;
    bool empty() const { return ranges_.empty(); }
    long last() const { return ranges_.back().second; }
    const std::vector<std::pair<long, long>>& ranges() const { return ranges_; }

  private:
    std::vector<std::pair<long, long>> ranges_;
};

struct CaptureOptions {
    // --help was asked for: nothing else is done.
    bool help = false;
    std::string dataPath = "data.kvz";
    std::string modulePath = "module.xm";
    FrameSet frames;
    FrameSet escapes;
    std::optional<long> until;
    bool bgrx = false;
    std::filesystem::path outDirectory = ".";
    std::optional<std::filesystem::path> video;
    bool lossless = false;
    AudioCodec audio = AudioCodec::aac;
    int scale = 1;
    std::optional<std::filesystem::path> screenshot;
    std::optional<long> screenshotFrame;
    std::optional<std::filesystem::path> contactSheet;
    std::vector<long> sheetFrames;  // in the sheet's order
};

// What --help prints.
std::string captureUsage();

// Reads argv[1] to argv[argc - 1]; throws UsageError.
CaptureOptions parseCaptureOptions(int argc, const char* const* argv);

// The last frame the timeline will present: the closing sequence ends its presentations after
// the last Escape it sees, and an Escape up to that end starts it again.
long lastPresentation(const CaptureOptions& options);
