/*
 * Turns the command line into one CaptureOptions, or throws UsageError. parseCaptureOptions walks
 * the arguments once, gathering frame lists into FrameSets and noting what was given, and checks
 * how the options combine only after the walk, so options that depend on each other may come in
 * any order. The contact sheet and the screenshot then fill in their own frames and end, so the
 * capture reads the same fields for them as for an ordinary run. FrameSets are gathered first and
 * settled later: lastPresentation, last and contains count on sorted, merged ranges.
 */
#include "app/capture_options.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>
#include <system_error>

#include "app/capture_error.h"
#include "app/contact_sheet.h"
#include "app/options.h"
#include "app/timeline.h"

std::string captureUsage() {
    std::string usage = R"(usage: invitation-capture [--data FILE] [--module FILE] [--frames LIST]
                          [--escape-at LIST] [--until N] [--format png|bgrx] [--out DIR]
                          [--video FILE [--lossless] [--audio aac|flac]] [--scale N]
       invitation-capture --screenshot FILE [--frame N] [--scale N] [--data FILE]
       invitation-capture --contact-sheet FILE [--scale N] [--data FILE]
Runs the intro without a window; frames are numbered by presentation from 0.
  --data FILE        the data archive (default data.kvz)
  --module FILE      the music, for --video (default module.xm)
  --frames LIST      frames to write, e.g. 0,100,300-310
  --escape-at LIST   presentations at which Escape is pressed
  --until N          stop after frame N unless Escape has ended the intro before
  --format png|bgrx  picture format of --frames (default png)
  --out DIR          folder for --frames (default .)
  --video FILE       encode every frame at {rate} fps with the music, through ffmpeg
  --lossless         encode the video losslessly (H.264 RGB, quantiser 0)
  --audio aac|flac   the music's codec in the video (default aac)
  --scale N          draw every pixel as N x N (1 to {scale}) in pictures and video (default 1)
  --screenshot FILE  write frame --frame (default {frame}: the first page at rest) as one PNG
  --contact-sheet FILE  write the title, every page at rest and the closing picture
                     side by side as one PNG
At least one of --until and --escape-at is needed, except for --screenshot and
--contact-sheet.
Prints the last frame's index; --screenshot and --contact-sheet print nothing.
)";
    // Each placeholder stands once in the text, and only a first occurrence is replaced. For a
    // missing one find gives npos and replace throws std::out_of_range, so text and list must
    // change together. The long{} braces give the three pairs one type, which the braced list
    // needs.
    for (const auto& [name, value] : {std::pair{"{rate}", long{framesPerSecond}},
                                      std::pair{"{scale}", long{largestCaptureScale}},
                                      std::pair{"{frame}", defaultScreenshotFrame}}) {
        const std::size_t at = usage.find(name);
        usage.replace(at, std::string_view(name).size(), std::to_string(value));
    }
    return usage;
}

void FrameSet::settle() {
    std::sort(ranges_.begin(), ranges_.end());
    std::vector<std::pair<long, long>> merged;
    for (const auto& range : ranges_) {
        // Ranges that touch are joined as well as those that overlap, hence the + 1: 5-9, 0-4 and
        // 7 sort to 0-4, 5-9, 7; 5 <= 4 + 1 makes 0-9 of the first two, and 7 falls inside it.
        if (!merged.empty() && range.first <= merged.back().second + 1) {
            // A range may lie wholly inside the one before, so the larger end is kept: 7 after 0-9
            // must not shrink it to 0-7.
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    ranges_ = std::move(merged);
}

bool FrameSet::contains(long index) const {
    // Finds the first range that starts after index; the one before it is the only range that can
    // hold index, as settled ranges do not overlap. With 0-10 and 20-30, index 15 finds 20-30,
    // steps back to 0-10 and fails 15 <= 10. An index before the first range, or an empty set, has
    // nothing to step back to.
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), index,
                                        [](long i, const auto& range) { return i < range.first; });
    return after != ranges_.begin() && index <= std::prev(after)->second;
}

namespace {

// "the value" as a message shows it.
std::string quoted(std::string_view value) {
    return "\"" + shownArgument(value) + "\"";
}

long parseIndex(std::string_view text, std::string_view option) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports success when it stops early, so end is compared too: 12x would otherwise
    // pass as 12. It accepts a minus sign, hence the test below 0, and gives an error for a number
    // too large for long.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > largestFrame) {
        throw UsageError{std::string(option) + " wants frame numbers from 0 to " +
                         std::to_string(largestFrame) + ", not " + quoted(text)};
    }
    return value;
}

// "0,100,300-310": single frames and inclusive ranges.
void parseList(std::string_view text, std::string_view option, FrameSet& set) {
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        // parseIndex refuses empty text, which catches most malformed items: -5 has nothing before
        // its dash, 5- nothing after it, and the list "5," ends in an empty item. In 1-2-3 the
        // second half is 2-3, which is refused because parsing stops at its dash.
        const long first = parseIndex(item.substr(0, dash), option);
        const long last =
            dash == std::string_view::npos ? first : parseIndex(item.substr(dash + 1), option);
        if (last < first) {
            throw UsageError{std::string(option) + ": the range " + quoted(item) +
                             " runs backwards"};
        }
        // Only appended, so a list option given twice adds up, and the set stays unsettled until
        // the caller settles it.
        set.add(first, last);
        if (comma == std::string_view::npos) {
            return;
        }
        text.remove_prefix(comma + 1);
    }
}

int parseScale(std::string_view factor) {
    int value = 0;
    const auto [end, error] = std::from_chars(factor.data(), factor.data() + factor.size(), value);
    // The whole text must be used up, as in parseIndex: 2x and 1.5 are refused, not read as 2 and
    // 1.
    if (factor.empty() || error != std::errc() || end != factor.data() + factor.size() ||
        value < 1 || value > largestCaptureScale) {
        throw UsageError{"--scale is a whole number from 1 to " +
                         std::to_string(largestCaptureScale) + ", not " + quoted(factor)};
    }
    return value;
}

// The entries marked true are those whose value parseCaptureOptions reads. A name added here needs
// a branch there too, as the chain of comparisons ends without an else and would pass over it
// silently.
constexpr OptionName captureOptionNames[] = {
    {"--help", "-h"},
    {"--data", {}, true},
    {"--module", {}, true},
    {"--frames", {}, true},
    {"--escape-at", {}, true},
    {"--until", {}, true},
    {"--format", {}, true},
    {"--out", {}, true},
    {"--video", {}, true},
    {"--lossless"},
    {"--audio", {}, true},
    {"--scale", {}, true},
    {"--screenshot", {}, true},
    {"--frame", {}, true},
    {"--contact-sheet", {}, true},
};

}  // namespace

// Walks the settled Escape ranges in order, keeping in closed the frame at which the closing
// sequence would end. Without until and without escapes the result is LONG_MAX, which
// parseCaptureOptions rules out for an ordinary run.
long lastPresentation(const CaptureOptions& options) {
    long last = options.until.value_or(LONG_MAX);
    std::optional<long> closed;
    for (const auto& [first, held] : options.escapes.ranges()) {
        // An Escape exactly at the closing's end still restarts it; one frame later it comes too
        // late, and so do the ranges after it. Were closingPresentations 50, an Escape at 100
        // would close at 150, one at 150 would move that to 200, and one at 201 would change
        // nothing.
        if (closed && first > *closed) {
            break;
        }
        // Counted from the range's last frame, since Escape is pressed at each frame of the range
        // and each press restarts the closing.
        closed = held + closingPresentations;
    }
    return std::min(last, closed.value_or(LONG_MAX));
}

CaptureOptions parseCaptureOptions(int argc, const char* const* argv) {
    CaptureOptions options;
    // These flags tell an option given with its default value from one not given: --format png
    // leaves bgrx as it was, yet must still be refused beside --screenshot. The optional fields
    // need no flag.
    bool audioGiven = false;
    bool framesGiven = false;
    bool formatGiven = false;
    bool outGiven = false;
    OptionReader reader(argc, argv, captureOptionNames);
    while (reader.next()) {
        const std::string_view name = reader.name();
        const std::string_view value = reader.value() != nullptr ? reader.value() : "";
        if (name == "--help") {
            options.help = true;
            // Returns before the checks on combinations, so help is shown even beside options that
            // do not go together.
            return options;
        } else if (name == "--data") {
            options.dataPath = value;
        } else if (name == "--module") {
            options.modulePath = value;
        } else if (name == "--frames") {
            parseList(value, name, options.frames);
            framesGiven = true;
        } else if (name == "--escape-at") {
            parseList(value, name, options.escapes);
        } else if (name == "--until") {
            options.until = parseIndex(value, name);
        } else if (name == "--format") {
            if (value != "png" && value != "bgrx") {
                throw UsageError{"--format is png or bgrx, not " + quoted(value)};
            }
            options.bgrx = value == "bgrx";
            formatGiven = true;
        } else if (name == "--out") {
            options.outDirectory = std::string(value);
            outGiven = true;
        } else if (name == "--video") {
            options.video = std::string(value);
        } else if (name == "--lossless") {
            options.lossless = true;
        } else if (name == "--audio") {
            if (value != "aac" && value != "flac") {
                throw UsageError{"--audio is aac or flac, not " + quoted(value)};
            }
            options.audio = value == "flac" ? AudioCodec::flac : AudioCodec::aac;
            audioGiven = true;
        } else if (name == "--scale") {
            options.scale = parseScale(value);
        } else if (name == "--screenshot") {
            options.screenshot = std::string(value);
        } else if (name == "--frame") {
            options.screenshotFrame = parseIndex(value, name);
        } else if (name == "--contact-sheet") {
            options.contactSheet = std::string(value);
        }
    }
    if (!reader.mistake().empty()) {
        throw UsageError{reader.mistake()};
    }
    // Tested before the screenshot, so asking for both is refused here.
    if (options.contactSheet) {
        if (options.contactSheet->empty()) {
            throw UsageError{"--contact-sheet needs a file name"};
        }
        if (framesGiven || formatGiven || outGiven || options.video || options.lossless ||
            audioGiven || options.until || !options.escapes.empty() || options.screenshot ||
            options.screenshotFrame) {
            throw UsageError{"--contact-sheet takes only --scale, --data and --module"};
        }
        // contactSheetFrames gives both the frames and the one Escape that goes with them. The run
        // stops at the sheet's last frame, so that one must also be the latest.
        long escape = 0;
        options.sheetFrames = contactSheetFrames(escape);
        options.escapes.add(escape, escape);
        options.escapes.settle();
        options.until = options.sheetFrames.back();
        return options;
    }
    if (options.screenshot) {
        if (options.screenshot->empty()) {
            throw UsageError{"--screenshot needs a file name"};
        }
        if (framesGiven || formatGiven || outGiven || options.video || options.lossless ||
            audioGiven || options.until || !options.escapes.empty()) {
            throw UsageError{"--screenshot takes only --frame, --scale, --data and --module"};
        }
        // One frame is both the whole set and the end of the run. FrameFiles writes each frame it
        // gets to the same screenshot name, so there must be exactly one. A single range needs no
        // settling.
        const long frame = options.screenshotFrame.value_or(defaultScreenshotFrame);
        options.frames.add(frame, frame);
        options.until = frame;
        return options;
    }
    if (options.screenshotFrame) {
        throw UsageError{"--frame only applies to --screenshot; --frames lists frames to write"};
    }
    if (!options.until && options.escapes.empty()) {
        throw UsageError{"give --until N or --escape-at LIST: the intro never ends by itself"};
    }
    // Must come before the check below: for --frames 300,5 last() would give 5 until the ranges
    // are sorted.
    options.frames.settle();
    options.escapes.settle();
    // Refused now rather than after a long run: --until 50 with --frames 0,60 can never give frame
    // 60.
    if (const long last = lastPresentation(options);
        !options.frames.empty() && options.frames.last() > last) {
        throw UsageError{"--frames asks for frame " + std::to_string(options.frames.last()) +
                         ", but the intro ends at frame " + std::to_string(last)};
    }
    if (!options.video && (options.lossless || audioGiven)) {
        throw UsageError{"--lossless and --audio only apply to --video"};
    }
    if (options.video && options.video->empty()) {
        throw UsageError{"--video needs a file name"};
    }
    return options;
}
