#include "app/capture_frames.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>

#include "app/capture_error.h"
#include "platform/process.h"

namespace {

// The frame as the window's 32-bit image holds it: blue, green, red, zero, which is the
// frame's own byte order in memory. Scaled, each row is widened into row (frameWidth * scale
// pixels) and written scale times. Written beside its name, made afresh and never through a
// link, and renamed into place when whole, so a failed write leaves no cut-short frame under
// the name and an earlier one as it was.
void writeBgrx(const char* path, const Pixel* frame, int scale, std::vector<Pixel>& row) {
    const std::string part = std::string(path) + ".part-" + std::to_string(processId());
    std::FILE* file = std::fopen(part.c_str(), "wbxe");
    if (file == nullptr) {
        throw CaptureError(std::string("cannot write ") + path);
    }
    bool written = true;
    if (scale == 1) {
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
    if (std::fclose(file) != 0 || !written || std::rename(part.c_str(), path) != 0) {
        std::remove(part.c_str());
        throw CaptureError(std::string("cannot write ") + path);
    }
}

}  // namespace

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

FrameFiles::FrameFiles(const CaptureOptions& options) : options_(options) {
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

FrameFiles::~FrameFiles() {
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

void FrameFiles::write(long index, const Pixel* frame) {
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

void FrameFiles::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
        return (queued_.empty() && free_.size() == slots_.size()) || !error_.empty();
    });
    throwIfFailed();
}

void FrameFiles::placeScreenshot() {
    if (std::rename(screenshotPart_.c_str(), options_.screenshot->c_str()) != 0) {
        throw CaptureError("cannot write " + options_.screenshot->string());
    }
    screenshotPart_.clear();
}

void FrameFiles::throwIfFailed() {
    if (!error_.empty()) {
        throw CaptureError(error_);
    }
}

void FrameFiles::writeQueued() {
    // A stop signal is the main thread's to see, as it may be waiting on the encoder.
    leaveStopSignalsToOthers();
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

void FrameFiles::writeFrameFile(long index, const Pixel* frame, std::vector<Pixel>& row) {
    // Renamed into place only once the run is whole, so a run that fails leaves an earlier
    // screenshot as it was.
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
        std::snprintf(path, sizeof path, "%s/frame-%06ld.%s", options_.outDirectory.c_str(), index,
                      options_.bgrx ? "bgrx" : "png");
    if (length < 0 || length >= static_cast<int>(sizeof path)) {
        throw CaptureError("the --out folder's name is too long");
    }
    if (options_.bgrx) {
        writeBgrx(path, frame, options_.scale, row);
    } else if (!writePng(path, frame, frameWidth, frameHeight, options_.scale)) {
        throw CaptureError(std::string("cannot write ") + path);
    }
}
