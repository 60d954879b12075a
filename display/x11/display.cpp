// The X11 window behind display/display.h: two shared-memory images in the screen's own format,
// presented in turn. Each is filled, where the frames changed since it was last filled, by the
// converter chosen at opening, and only once the server has told that it finished copying it
// into the window, so a frame is never shown half replaced by the next while the drawing of the
// next still overlaps the server's copy. Only the rows that changed are copied into the window.
// In full screen and in scaled windows the frame is shown enlarged by a whole factor: by the
// server (RENDER) where it can, by the converters otherwise. Where the server has Present, each
// image is (or goes on into) a pixmap, which is handed to the server ahead of time with the
// refresh it is due on (display/refresh_schedule.h): the server copies it into the window at
// that refresh whenever this process next runs, and tells through Present's events on this
// connection when it went out and when the pixmap is free again. Where the server enlarges the
// frame, it does so into the window right after the frame's refresh. Without Present the images
// are put straight into the window, paced by the 60-a-second clock.
//
// Each case keeps the form measured cheaper for the machine. Windowed, the pixmaps handed ahead
// cost the intro less than the images put into the window once the refresh's event has come
// (the frame waits on no event before it goes), the server alike. In a scaled window and
// in full screen the server enlarges: through pixmaps of their own that copy would be made
// twice, and enlarged by the converters instead (handed ahead in pixmaps) the frame cost the
// two processes about the same in sum on a server without graphics hardware, the intro far
// more; a server with a graphics driver enlarges on its graphics processor, where the pixels
// it adds never cross the processor.
//
// This file opens, presents and closes; the rest of display/x11/ holds one concern a file:
// connection.cpp the connection and the server's errors, window.cpp the window and its input,
// shared_images.cpp the MIT-SHM images, server_scaling.cpp RENDER's enlargement, present.cpp
// Present's events and the refresh clock, present_pixmaps.cpp the frames handed over ahead.
#include <string>

#include "display/x11/present.h"
#include "display/x11/x11.h"
#include "platform/platform.h"

namespace x11 {

DisplayState state;
bool framePacing = true;
FramePacer framePacer;

namespace {

// Releases the pictures, the attached images, the last made first, then the window and the
// connection.
void releaseAll() {
    // A connection that broke takes no more requests (Xlib may have no buffer left for them)
    // and the server that held the resources is gone with them: only this side is freed, and
    // the display's record is kept where it stays reachable.
    const bool serverThere = !displayGone;
    if (serverThere) {
        freePresentPixmaps();
        releaseFramePicture();
    }
    releaseSharedImages(serverThere);
    if (serverThere) {
        if (state.hiddenPointer != 0) {
            XFreeCursor(state.display, state.hiddenPointer);
        }
        if (state.window != 0 && !windowDestroyed) {
            XDestroyWindow(state.display, state.window);
        }
    }
    stopRefreshPacing();
    closeConnection(serverThere);
    state = DisplayState{};
}

}  // namespace

}  // namespace x11

using namespace x11;

void setFramePacing(bool enabled) {
    framePacing = enabled;
    framePacer = FramePacer{};
    refresh.schedule.anchored = false;
}

int openWindow(const DisplaySettings& settings) {
    state = DisplayState{};
    state.display = XOpenDisplay(nullptr);
    if (state.display == nullptr) {
        return 0;
    }
    Display* display = state.display;
    watchConnection();
    state.screenNumber = DefaultScreen(display);
    state.visual = DefaultVisual(display, state.screenNumber);
    state.depth = DefaultDepth(display, state.screenNumber);

    int formatCount = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &formatCount);
    for (int i = 0; i < formatCount; ++i) {
        if (formats[i].depth == state.depth) {
            state.bitsPerPixel = formats[i].bits_per_pixel;
        }
    }
    if (formats != nullptr) {
        XFree(formats);
    }

    state.converter = selectConverter(state.bitsPerPixel, state.visual->red_mask,
                                      state.visual->green_mask, state.visual->blue_mask);
    if (state.converter == nullptr || !XShmQueryExtension(display)) {
        releaseAll();
        return 0;
    }
    state.bytesPerPixel = state.bitsPerPixel / 8;
    state.completionType = XShmGetEventBase(display) + ShmCompletion;
    state.imageWidth = settings.width;
    state.imageHeight = settings.height;

    // Said only once the window is ready: a start-up that fails stays silent.
    std::string fitLine;
    // Full screen covers the desktop at its own resolution, without a mode switch.
    if (settings.fullscreen) {
        state.windowWidth = DisplayWidth(display, state.screenNumber);
        state.windowHeight = DisplayHeight(display, state.screenNumber);
        state.largestFactor =
            placeFrame(state.windowWidth, state.windowHeight, largestScaleFactor).factor;
    } else {
        const ScaleFit fit = fitScale(settings.scale, DisplayWidth(display, state.screenNumber),
                                      DisplayHeight(display, state.screenNumber));
        state.largestFactor = fit.factor;
        fitLine = fit.line;
        state.windowWidth = settings.width * state.largestFactor;
        state.windowHeight = settings.height * state.largestFactor;
    }
    state.placement = placeFrame(state.windowWidth, state.windowHeight, state.largestFactor);
    XRenderPictFormat* pictureFormat = nullptr;
    if (state.largestFactor > 1) {
        pictureFormat = serverScalingFormat();
        state.putTarget =
            pictureFormat != nullptr ? PutTarget::serverScaled : PutTarget::scaledConversion;
    }
    const int imageFactor =
        state.putTarget == PutTarget::scaledConversion ? state.largestFactor : 1;

    createWindow(settings);
    state.gc = DefaultGC(display, state.screenNumber);

    for (SharedImage& shared : state.images) {
        if (!makeSharedImage(shared, settings.width * imageFactor, settings.height * imageFactor)) {
            releaseAll();
            return 0;
        }
        ++state.attached;
    }
    if (state.putTarget == PutTarget::serverScaled && !makeFramePicture(pictureFormat)) {
        releaseAll();
        return 0;
    }
    // Set only now: the attach needs a handler of its own while it runs.
    watchWindowErrors();
    state.windowBehind.markAll();
    startRefreshPacing(settings);
    if (!fitLine.empty()) {
        warnLine(fitLine);
    }
    return 1;
}

PresentResult presentFrame(const Pixel* frame, const FrameDamage& changed) {
    if (state.display == nullptr) {
        return PresentResult::nothing;
    }
    if (gone() != PresentResult::nothing) {
        return gone();
    }
    for (SharedImage& image : state.images) {
        image.behind.add(changed);
    }
    state.windowBehind.add(changed);
    if (presentingPixmaps()) {
        return presentThroughPixmap(frame);
    }
    SharedImage& shared = state.images[state.nextImage];
    state.nextImage = (state.nextImage + 1) % imageCount;
    // The image was sent two frames ago; the server may still be copying it.
    waitUntilServerDone(shared);
    if (gone() != PresentResult::nothing) {
        return gone();
    }
    convertFrame(frame, shared);
    if (!paceFrame()) {
        return pollInput();
    }
    if (gone() != PresentResult::nothing) {
        return gone();
    }
    if (putFrame(shared)) {
        shared.serverReading = true;
        // Sent now, the copy runs while the caller draws the next frame into the other image.
        XFlush(state.display);
    }
    return pollInput();
}

void closeWindow() {
    if (state.display != nullptr) {
        finishPresenting();
        releaseAll();
    }
}
