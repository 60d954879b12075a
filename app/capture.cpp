// The capture: the intro's own start-up and timeline, presented headlessly, so that chosen
// frames become pictures and a whole run can become a video with its music.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/capture_video.h"
#include "app/options.h"
#include "app/startup.h"
#include "app/timeline.h"
#include "assets/assets.h"
#include "display/display.h"
#include "display/headless_script.h"
#include "platform/platform.h"
#include "scene/scene.h"

namespace {

constexpr const char* usage =
    "usage: invitation-capture [--data FILE] [--module FILE] [--frames LIST]\n"
    "                          [--escape-at LIST] [--until N] [--format png|bgrx] [--out DIR]\n"
    "                          [--video FILE [--lossless] [--audio aac|flac]] [--scale N]\n"
    "       invitation-capture --screenshot FILE [--frame N] [--scale N] [--data FILE]\n"
    "       invitation-capture --contact-sheet FILE [--scale N] [--data FILE]\n"
    "Runs the intro without a window; frames are numbered by presentation from 0.\n"
    "  --data FILE        the data archive (default data.kvz)\n"
    "  --module FILE      the music, for --video (default module.xm)\n"
    "  --frames LIST      frames to write, e.g. 0,100,300-310\n"
    "  --escape-at LIST   presentations at which Escape is pressed\n"
    "  --until N          stop after frame N unless Escape has ended the intro before\n"
    "  --format png|bgrx  picture format of --frames (default png)\n"
    "  --out DIR          folder for --frames (default .)\n"
    "  --video FILE       encode every frame at 60 fps with the music, through ffmpeg\n"
    "  --lossless         encode the video losslessly (H.264 RGB, quantiser 0)\n"
    "  --audio aac|flac   the music's codec in the video (default aac)\n"
    "  --scale N          draw every pixel as N x N (1 to 4) in frames and video (default 1)\n"
    "  --screenshot FILE  write frame --frame (default 700: the first page at rest) as one PNG\n"
    "  --contact-sheet FILE  write the title, every page at rest and the closing picture\n"
    "                     side by side as one PNG\n"
    "At least one of --until and --escape-at is needed, except for --screenshot and\n"
    "--contact-sheet.\n"
    "Prints the last frame's index.\n";

// The first page of the invitation at rest, the trail and boxes in view.
constexpr long defaultScreenshotFrame = 700;

// The contact sheet: the title picture once revealed, each page at rest (the screenshot's
// frame and a page period on for each page after it), and the closing picture once closed,
// cellColumns to a row, gap pixels apart.
constexpr long revealedFrame = 255;
constexpr long closedAfterEscape = 250;
constexpr int sheetColumns = 4;
constexpr int sheetGap = 8;
constexpr Pixel sheetBackground = 0x202020;
constexpr int largestScale = 4;

// Presentations the closing sequence makes after the Escape that starts it. The capture ends
// when the timeline does; this only foretells where, so that --frames past the end are
// refused before anything is written.
constexpr long closingPresentations = 300;

// The largest frame number taken: days of capture at any speed, and far from where counts,
// sample numbers and file sizes of a run could overflow.
constexpr long largestFrame = 999'999'999;

struct UsageError {
    std::string message;
};

// Sorted, non-overlapping inclusive ranges of frame indices. Ranges are gathered by add and
// sorted and merged once by settle, so long lists cost n log n.
class FrameSet {
  public:
    void add(long first, long last) { ranges_.emplace_back(first, last); }
    void settle() {
        std::sort(ranges_.begin(), ranges_.end());
        std::vector<std::pair<long, long>> merged;
        for (const auto& range : ranges_) {
            if (!merged.empty() && range.first <= merged.back().second + 1) {
                merged.back().second = std::max(merged.back().second, range.second);
            } else {
                merged.push_back(range);
            }
        }
        ranges_ = std::move(merged);
    }
    bool contains(long index) const {
        const auto after =
            std::upper_bound(ranges_.begin(), ranges_.end(), index,
                             [](long i, const auto& range) { return i < range.first; });
        return after != ranges_.begin() && index <= std::prev(after)->second;
    }
    bool empty() const { return ranges_.empty(); }
    long last() const { return ranges_.back().second; }
    const std::vector<std::pair<long, long>>& ranges() const { return ranges_; }

  private:
    std::vector<std::pair<long, long>> ranges_;
};

struct Options {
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

// The frames the contact sheet shows, in its order, and the Escape that closes the intro
// after the last page.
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

long parseIndex(std::string_view text, std::string_view option) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0 ||
        value > largestFrame) {
        throw UsageError{std::string(option) + " wants frame numbers from 0 to " +
                         std::to_string(largestFrame) + ", not '" + std::string(text) + "'"};
    }
    return value;
}

// "0,100,300-310": single frames and inclusive ranges.
void parseList(std::string_view text, std::string_view option, FrameSet& set) {
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t dash = item.find('-');
        const long first = parseIndex(item.substr(0, dash), option);
        const long last =
            dash == std::string_view::npos ? first : parseIndex(item.substr(dash + 1), option);
        if (last < first) {
            throw UsageError{std::string(option) + ": the range '" + std::string(item) +
                             "' runs backwards"};
        }
        set.add(first, last);
        if (comma == std::string_view::npos) {
            return;
        }
        text.remove_prefix(comma + 1);
    }
}

// The last frame the timeline will present: the closing sequence ends closingPresentations
// after the last Escape it sees, and an Escape up to that end starts it again.
long lastPresentation(const Options& options) {
    long last = options.until.value_or(LONG_MAX);
    std::optional<long> closed;
    for (const auto& [first, held] : options.escapes.ranges()) {
        if (closed && first > *closed) {
            break;
        }
        closed = held + closingPresentations;
    }
    return std::min(last, closed.value_or(LONG_MAX));
}

Options parseOptions(int argc, char** argv) {
    Options options;
    bool audioGiven = false;
    bool framesGiven = false;
    bool formatGiven = false;
    bool outGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        // "--" ends the options, as it does for every command; none but options is taken.
        if (optionsEnded) {
            throw UsageError{"unexpected argument '" + std::string(name) + "'"};
        }
        if (name == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string_view> inlineValue;
        if (const std::size_t equals = name.find('=');
            name.starts_with("--") && equals != name.npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const auto value = [&]() -> std::string_view {
            if (inlineValue) {
                return *inlineValue;
            }
            if (i + 1 >= argc) {
                throw UsageError{std::string(name) + " needs a value"};
            }
            return argv[++i];
        };
        const auto flag = [&] {
            if (inlineValue) {
                throw UsageError{std::string(name) + " takes no value"};
            }
        };
        if (name == "--help" || name == "-h") {
            // Help that never reached its reader is no success.
            if (std::fputs(usage, stdout) < 0 || std::fflush(stdout) != 0) {
                std::fputs("invitation-capture: cannot write the help to standard output\n",
                           stderr);
                std::exit(1);
            }
            std::exit(0);
        } else if (name == "--data") {
            options.dataPath = value();
        } else if (name == "--module") {
            options.modulePath = value();
        } else if (name == "--frames") {
            parseList(value(), name, options.frames);
            framesGiven = true;
        } else if (name == "--escape-at") {
            parseList(value(), name, options.escapes);
        } else if (name == "--until") {
            options.until = parseIndex(value(), name);
        } else if (name == "--format") {
            const std::string_view format = value();
            if (format != "png" && format != "bgrx") {
                throw UsageError{"--format is png or bgrx, not '" + std::string(format) + "'"};
            }
            options.bgrx = format == "bgrx";
            formatGiven = true;
        } else if (name == "--out") {
            options.outDirectory = std::string(value());
            outGiven = true;
        } else if (name == "--video") {
            options.video = std::string(value());
        } else if (name == "--lossless") {
            flag();
            options.lossless = true;
        } else if (name == "--audio") {
            const std::string_view codec = value();
            if (codec != "aac" && codec != "flac") {
                throw UsageError{"--audio is aac or flac, not '" + std::string(codec) + "'"};
            }
            options.audio = codec == "flac" ? AudioCodec::flac : AudioCodec::aac;
            audioGiven = true;
        } else if (name == "--scale") {
            const std::string_view factor = value();
            if (factor.size() != 1 || factor[0] < '1' || factor[0] > '0' + largestScale) {
                throw UsageError{"--scale is a whole number from 1 to 4, not '" +
                                 std::string(factor) + "'"};
            }
            options.scale = factor[0] - '0';
        } else if (name == "--screenshot") {
            options.screenshot = std::string(value());
        } else if (name == "--frame") {
            options.screenshotFrame = parseIndex(value(), name);
        } else if (name == "--contact-sheet") {
            options.contactSheet = std::string(value());
        } else {
            throw UsageError{"unknown option '" + std::string(argv[i]) + "'"};
        }
    }
    if (options.contactSheet) {
        if (options.contactSheet->empty()) {
            throw UsageError{"--contact-sheet needs a file name"};
        }
        if (framesGiven || formatGiven || outGiven || options.video || options.lossless ||
            audioGiven || options.until || !options.escapes.empty() || options.screenshot ||
            options.screenshotFrame) {
            throw UsageError{"--contact-sheet takes only --scale, --data and --module"};
        }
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
    options.frames.settle();
    options.escapes.settle();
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

// The frame as the window's 32-bit image holds it: blue, green, red, zero, which is the
// frame's own byte order in memory. Scaled, each row is widened into row (frameWidth * scale
// pixels) and written scale times. Written beside its name and renamed into place when whole,
// so a failed write leaves no cut-short frame under the name and an earlier one as it was.
void writeBgrx(const char* path, const Pixel* frame, int scale, std::vector<Pixel>& row) {
    const std::string part = std::string(path) + ".part-" + std::to_string(getpid());
    const int descriptor = createPartFile(part.c_str());
    if (descriptor < 0) {
        throw CaptureError(std::string("cannot write ") + path);
    }
    std::FILE* file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        close(descriptor);
    }
    bool written = file != nullptr;
    if (written && scale == 1) {
        written = std::fwrite(frame, framePixels * sizeof(Pixel), 1, file) == 1;
    }
    for (int y = 0; written && scale > 1 && y < frameHeight; ++y) {
        Pixel* out = row.data();
        for (int x = 0; x < frameWidth; ++x) {
            out = std::fill_n(out, scale, frame[y * frameWidth + x]);
        }
        for (int k = 0; written && k < scale; ++k) {
            written = std::fwrite(row.data(), row.size() * sizeof(Pixel), 1, file) == 1;
        }
    }
    if ((file != nullptr && std::fclose(file) != 0) || !written ||
        std::rename(part.c_str(), path) != 0) {
        std::remove(part.c_str());
        throw CaptureError(std::string("cannot write ") + path);
    }
}

// Compressing a PNG takes some 6 ms a frame and writing a raw frame is mostly the kernel
// taking in its bytes, so several threads write them, each a copy of its own, while the intro
// draws on. The first failure ends the capture at the next frame handed over, or at finish.
class FrameFiles {
  public:
    explicit FrameFiles(const Options& options) : options_(options) {
        const unsigned writers = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
        slots_.resize(2 * writers);
        for (Slot& slot : slots_) {
            slot.pixels.resize(framePixels);
            free_.push_back(&slot);
        }
        // Short of threads or memory, fewer writers do the same work more slowly.
        try {
            for (unsigned i = 0; i < writers; ++i) {
                threads_.emplace_back([this] { writeQueued(); });
            }
        } catch (const std::system_error& error) {
            if (threads_.empty()) {
                throw CaptureError(std::string("cannot start a thread to write frames: ") +
                                   error.what());
            }
        }
    }

    ~FrameFiles() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        if (!screenshotPart_.empty()) {
            std::remove(screenshotPart_.c_str());
        }
    }

    void write(long index, const Pixel* frame) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty() || !error_.empty(); });
        throwIfFailed();
        Slot* slot = free_.back();
        free_.pop_back();
        lock.unlock();
        slot->index = index;
        std::copy(frame, frame + framePixels, slot->pixels.begin());
        lock.lock();
        queued_.push_back(slot);
        changed_.notify_all();
    }

    // Waits until every frame handed over is written.
    void finish() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] {
            return (queued_.empty() && free_.size() == slots_.size()) || !error_.empty();
        });
        throwIfFailed();
    }

    // After finish: puts the screenshot, written beside its name, in place.
    void placeScreenshot() {
        if (std::rename(screenshotPart_.c_str(), options_.screenshot->c_str()) != 0) {
            throw CaptureError("cannot write " + options_.screenshot->string());
        }
        screenshotPart_.clear();
    }

  private:
    struct Slot {
        long index = 0;
        std::vector<Pixel> pixels;
    };

    void throwIfFailed() {
        if (!error_.empty()) {
            throw CaptureError(error_);
        }
    }

    void writeQueued() {
        std::vector<Pixel> row(static_cast<std::size_t>(frameWidth) * options_.scale);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !queued_.empty() || stopping_; });
            if (queued_.empty()) {
                return;
            }
            Slot* slot = queued_.back();
            queued_.pop_back();
            lock.unlock();
            std::string failure;
            try {
                writeFrameFile(slot->index, slot->pixels.data(), row);
            } catch (const std::bad_alloc&) {
                failure = "out of memory";
            } catch (const std::exception& error) {
                failure = error.what();
            }
            lock.lock();
            if (!failure.empty() && error_.empty()) {
                error_ = failure;
            }
            free_.push_back(slot);
            changed_.notify_all();
        }
    }

    void writeFrameFile(long index, const Pixel* frame, std::vector<Pixel>& row) {
        // Renamed into place only once the run has told its last frame, so a run that fails
        // leaves an earlier screenshot as it was.
        if (options_.screenshot) {
            screenshotPart_ = writePngBeside(options_.screenshot->c_str(), frame, frameWidth,
                                             frameHeight, options_.scale);
            if (screenshotPart_.empty()) {
                throw CaptureError("cannot write " + options_.screenshot->string());
            }
            return;
        }
        char path[4096];
        const int length =
            std::snprintf(path, sizeof path, "%s/frame-%06ld.%s", options_.outDirectory.c_str(),
                          index, options_.bgrx ? "bgrx" : "png");
        if (length < 0 || length >= static_cast<int>(sizeof path)) {
            throw CaptureError("the --out folder's name is too long");
        }
        if (options_.bgrx) {
            writeBgrx(path, frame, options_.scale, row);
        } else {
            writePicture(path, frame);
        }
    }

    void writePicture(const char* path, const Pixel* frame) const {
        if (!writePng(path, frame, frameWidth, frameHeight, options_.scale)) {
            throw CaptureError(std::string("cannot write ") + path);
        }
    }

    const Options& options_;
    std::vector<Slot> slots_;
    std::vector<Slot*> free_;
    std::vector<Slot*> queued_;
    std::string error_;
    std::string screenshotPart_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;
};

// The contact sheet: frames copied into their cells as they are presented, written once all
// are in.
class ContactSheet {
  public:
    explicit ContactSheet(const std::vector<long>& frames)
        : frames_(frames),
          columns_(std::min<int>(sheetColumns, static_cast<int>(frames.size()))),
          rows_((static_cast<int>(frames.size()) + columns_ - 1) / columns_),
          width_(columns_ * frameWidth + (columns_ - 1) * sheetGap),
          height_(rows_ * frameHeight + (rows_ - 1) * sheetGap),
          pixels_(static_cast<std::size_t>(width_) * height_, sheetBackground) {}

    void place(long index, const Pixel* frame) {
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

    // Written beside its name, for the caller to rename into place.
    std::string writeBeside(const std::filesystem::path& path, int scale) const {
        const std::string part =
            writePngBeside(path.c_str(), pixels_.data(), width_, height_, scale);
        if (part.empty()) {
            throw CaptureError("cannot write " + path.string());
        }
        return part;
    }

  private:
    std::vector<long> frames_;
    int columns_;
    int rows_;
    int width_;
    int height_;
    std::vector<Pixel> pixels_;
};

// The screenshot's folder and name, checked before the first frame: it is renamed into place
// in that folder, over a regular file only.
void checkPictureName(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw CaptureError("cannot write " + path.string() + ": there is no folder " +
                           folder.string());
    }
    const auto status = std::filesystem::status(path, error);
    if (path.filename().empty() ||
        (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))) {
        throw CaptureError("cannot write " + path.string() + ": it is not a regular file");
    }
}

// Runs the capture; throws UsageError before anything is drawn, CaptureError after.
int capture(const Options& options) {
    // The capture never plays sound: the video's music is rendered offline.
    const StartUpResult started =
        startUp({.archivePath = options.dataPath.c_str(), .modulePath = nullptr});
    if (started == StartUpResult::archiveUnreadable) {
        std::fputs("Error reading data, get a fresh copy.\n", stderr);
        return 1;
    }
    if (started != StartUpResult::ready) {
        return 1;
    }
    if (options.screenshot) {
        checkPictureName(*options.screenshot);
    }
    if (options.contactSheet) {
        checkPictureName(*options.contactSheet);
    }
    std::optional<ContactSheet> sheet;
    if (options.contactSheet) {
        sheet.emplace(options.sheetFrames);
    }
    std::optional<VideoRecorder> video;
    if (options.video) {
        video.emplace(VideoSettings{*options.video, options.modulePath, options.lossless,
                                    options.audio, options.scale});
    }
    std::optional<FrameFiles> frameFiles;
    if (!options.frames.empty()) {
        if (!options.screenshot) {
            std::error_code error;
            std::filesystem::create_directories(options.outDirectory, error);
            if (error) {
                throw CaptureError("cannot make " + options.outDirectory.string() + ": " +
                                   error.message());
            }
        }
        frameFiles.emplace(options);
    }
    Progress progress(lastPresentation(options) + 1);

    long lastIndex = -1;
    // A failure while a frame is handed on ends the run there and is reported after it.
    std::optional<CaptureError> failure;
    setHeadlessScript({
        .escapeAt = [&](long index) { return options.escapes.contains(index); },
        .onFrame =
            [&](long index, const Pixel* frame) {
                lastIndex = index;
                try {
                    if (options.frames.contains(index)) {
                        frameFiles->write(index, frame);
                    }
                    if (sheet) {
                        sheet->place(index, frame);
                    }
                    if (video) {
                        video->writeFrame(frame);
                    }
                } catch (const CaptureError& error) {
                    failure = error;
                    return false;
                }
                progress.update(index + 1);
                if (stopSignal != 0) {
                    failure = CaptureError("interrupted");
                    return false;
                }
                return !options.until || index < *options.until;
            },
    });
    runTimeline();
    closeWindow();
    if (failure) {
        throw *failure;
    }
    if (frameFiles) {
        frameFiles->finish();
    }
    progress.finish(lastIndex + 1);
    if (!options.frames.empty() && options.frames.last() > lastIndex) {
        throw CaptureError("the intro ended at frame " + std::to_string(lastIndex) +
                           "; later frames of --frames were not written");
    }
    if (video) {
        video->finish(lastIndex + 1);
    }
    // Removed on every way out but into place.
    struct PartFile {
        std::string path;
        ~PartFile() {
            if (!path.empty()) {
                std::remove(path.c_str());
            }
        }
    } sheetPart;
    if (sheet) {
        if (lastIndex < options.sheetFrames.back()) {
            throw CaptureError("the intro ended at frame " + std::to_string(lastIndex) +
                               " before the contact sheet was whole");
        }
        sheetPart.path = sheet->writeBeside(*options.contactSheet, options.scale);
    }
    // Told before the video or the screenshot takes its name, so that a run that cannot tell
    // it leaves the earlier one.
    if (std::printf("%ld\n", lastIndex) < 0 || std::fflush(stdout) != 0) {
        throw CaptureError("cannot write the last frame's index to standard output");
    }
    if (video) {
        video->putInPlace();
    }
    if (options.screenshot) {
        frameFiles->placeScreenshot();
    }
    if (sheet) {
        if (std::rename(sheetPart.path.c_str(), options.contactSheet->c_str()) != 0) {
            throw CaptureError("cannot write " + options.contactSheet->string());
        }
        sheetPart.path.clear();
    }
    return 0;
}

// One line for a failure; a stop signal is the story even when ffmpeg, stopped by the same
// signal, failed first.
int fail(const char* message) {
    if (stopSignal != 0) {
        // The progress line, if one is shown, is ended first.
        std::fprintf(stderr, "%sinvitation-capture: stopped by signal %d\n",
                     isatty(STDERR_FILENO) == 1 ? "\n" : "", static_cast<int>(stopSignal));
        return 128 + stopSignal;
    }
    std::fprintf(stderr, "invitation-capture: %s\n", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    try {
        const Options options = parseOptions(argc, argv);
        catchStopSignals();
        return capture(options);
    } catch (const UsageError& error) {
        // Arguments and names in a message never reach the terminal as its commands.
        std::fprintf(stderr, "invitation-capture: %s (see --help)\n",
                     shownArgument(error.message).c_str());
        return 2;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& error) {
        return fail(shownArgument(error.what()).c_str());
    }
}
