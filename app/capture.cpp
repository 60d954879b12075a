// The capture: the intro's own start-up and timeline, presented headlessly, so that chosen
// frames become pictures and a whole run can become a video with its music. Its options are
// in capture_options, its pictures in capture_frames and contact_sheet, its video in
// capture_video; this file runs them.
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "app/capture_error.h"
#include "app/capture_frames.h"
#include "app/capture_options.h"
#include "app/capture_progress.h"
#include "app/capture_video.h"
#include "app/contact_sheet.h"
#include "app/options.h"
#include "app/startup.h"
#include "app/timeline.h"
#include "display/display.h"
#include "display/headless_script.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace {

// Removed on every way out but into place.
struct PartFile {
    std::string path;
    PartFile() = default;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile() {
        if (!path.empty()) {
            std::remove(path.c_str());
        }
    }
};

// Runs the capture; throws CaptureError once anything may have been drawn.
int capture(const CaptureOptions& options) {
    // The capture never plays sound: the video's music is rendered offline.
    const StartUpResult started =
        startUp({.archivePath = options.dataPath.c_str(), .modulePath = nullptr});
    if (started == StartUpResult::archiveUnreadable) {
        tellUser(
            std::string(archiveUnreadableLine) + " (" + shownArgument(options.dataPath) + ")\n",
            true);
        return 1;
    }
    if (started != StartUpResult::ready) {
        return 1;
    }
    if (options.screenshot) {
        checkPictureName(*options.screenshot);
    }
    std::optional<ContactSheet> sheet;
    if (options.contactSheet) {
        checkPictureName(*options.contactSheet);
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
                if (stopSignal() != 0) {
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
    PartFile sheetPart;
    if (sheet) {
        if (lastIndex < options.sheetFrames.back()) {
            throw CaptureError("the intro ended at frame " + std::to_string(lastIndex) +
                               " before the contact sheet was whole");
        }
        sheetPart.path = sheet->writeBeside(*options.contactSheet, options.scale);
        if (sheetPart.path.empty()) {
            throw CaptureError("cannot write " + options.contactSheet->string());
        }
    }
    // The frames and the video tell where the run ended, which Escape decides; told before the
    // video takes its name, so that a run that cannot tell it leaves the earlier one. The
    // screenshot and the sheet show frames known before the run, and say nothing.
    if (!options.screenshot && !options.contactSheet &&
        (std::printf("%ld\n", lastIndex) < 0 || std::fflush(stdout) != 0)) {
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
// signal, failed first. Nothing here allocates, as running out of memory may be the story.
int fail(const char* message) {
    if (const int signal = stopSignal(); signal != 0) {
        // The progress line, if one is shown, is ended first.
        std::fprintf(stderr, "%sinvitation-capture: stopped by signal %d\n",
                     standardErrorIsTerminal() ? "\n" : "", signal);
        return 128 + signal;
    }
    std::fprintf(stderr, "invitation-capture: %s\n", message);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    try {
        const CaptureOptions options = parseCaptureOptions(argc, argv);
        if (options.help) {
            // Help that never reached its reader is no success.
            if (!tellUser(captureUsage(), false)) {
                warnLine("invitation-capture: cannot write the help to standard output");
                return 1;
            }
            return 0;
        }
        catchStopSignals();
        return capture(options);
    } catch (const UsageError& error) {
        // Arguments and names in a message never reach the terminal as its commands.
        warnLine("invitation-capture: " + shownArgument(error.message) + " (see --help)");
        return 2;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    } catch (const std::exception& error) {
        return fail(shownArgument(error.what()).c_str());
    }
}
