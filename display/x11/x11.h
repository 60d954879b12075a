// What the X11 window's files share: the window's state and the calls each file offers the
// others, grouped by the file that holds them. Only display/x11/ includes it; the rest of the
// program sees display/display.h.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>

#include <array>

#include "display/changed_rows.h"
#include "display/display.h"

namespace x11 {

// One shared image and what the server is doing with it.
struct SharedImage {
    XImage* image = nullptr;
    XShmSegmentInfo shmInfo{};
    // A copy into the window was sent and its completion event has not come back yet.
    bool serverReading = false;
    // Where the image no longer holds the latest frame: the changes since it was last filled.
    FrameDamage behind;
    // Where the server has Present (and the images hold the frame as the window shows it): the
    // pixmap the image is presented from, and whether the server still holds it (presented, and
    // its idle event not come yet). Where the server shares pixmaps, the pixmap is the image's
    // own memory, so the conversion fills it and nothing is put at all; otherwise the image is
    // put into it.
    Pixmap pixmap = 0;
    bool presented = false;
    // The refresh the pixmap was last asked for (0: none, shown at once).
    std::int64_t presentedFor = 0;
    bool sharesImage = false;
};

constexpr int imageCount = 2;

// Where a converted frame goes; chosen once at opening.
enum class PutTarget {
    // The frame-sized image straight into the window.
    window,
    // The frame-sized image into a pixmap of the server's, which the server enlarges into the
    // window (RENDER, nearest neighbour). Going through the images keeps their completion
    // events, which a shared pixmap would not have, so the two-image rule holds unchanged.
    serverScaled,
    // The image holds the frame enlarged by the converters, for servers without RENDER.
    scaledConversion,
};

struct DisplayState {
    Display* display = nullptr;
    int screenNumber = 0;
    Visual* visual = nullptr;
    int depth = 0;
    int bitsPerPixel = 0;
    int bytesPerPixel = 0;
    PixelConverter converter = nullptr;
    Window window = 0;
    GC gc = nullptr;
    Atom protocols = 0;
    Atom deleteWindow = 0;
    int completionType = 0;
    std::array<SharedImage, imageCount> images{};
    int attached = 0;
    int nextImage = 0;
    int imageWidth = 0;
    int imageHeight = 0;

    PutTarget putTarget = PutTarget::window;
    // The images hold the frame enlarged this many times at most.
    int largestFactor = 1;
    FramePlacement placement;
    int windowWidth = 0;
    int windowHeight = 0;
    Pixmap framePixmap = 0;
    Picture framePicture = 0;
    Picture windowPicture = 0;
    Cursor hiddenPointer = 0;
    // Where the window no longer shows the latest frame: everywhere once part of it was
    // hidden and shown again.
    FrameDamage windowBehind;
};

extern DisplayState state;

// Whether frames are paced at all (benchmarks turn that off), and the clock that paces them
// where the server tells no refreshes.
extern bool framePacing;
extern FramePacer framePacer;

// connection.cpp: the connection and the server's errors.

// Set once the connection has broken or another client destroyed the window; every
// presentation after that returns at once.
extern bool displayGone;
extern bool windowDestroyed;
// Reports a broken connection to this display as lost instead of ending the process.
void watchConnection();
// From now on a failed copy into the window reports the window gone.
void watchWindowErrors();
// Closes the connection (only forgets it where it broke) and puts back the handlers it took.
void closeConnection(bool serverThere);
// What a presentation reports once the window or the connection is gone.
PresentResult gone();
void readConnection();
Atom atom(const char* name);
// Around a few requests whose errors are caught: the sync before, and the sync after, which
// tells whether any failed.
XErrorHandler catchRequestErrors();
bool noRequestFailed(XErrorHandler previous);

// A request is only queued: the server's answer, for instance BadAccess to XShmAttach from a
// server that cannot reach the segment, arrives with the sync, and must not reach Xlib's
// default handler, which would print and end the process.
template <typename Requests>
bool withoutErrors(Requests requests) {
    const XErrorHandler previous = catchRequestErrors();
    const bool queued = requests();
    return noRequestFailed(previous) && queued;
}

// window.cpp: the window itself, its size and its input.
void createWindow(const DisplaySettings& settings);
void followWindowSize(int width, int height);
PresentResult pollInput();

// shared_images.cpp: the MIT-SHM images, filled by the converters and put by the server.
bool makeSharedImage(SharedImage& shared, int width, int height);
void releaseSharedImages(bool serverThere);
bool isCompletion(const XEvent& event);
void noteCompletion(const XEvent& event);
void waitUntilServerDone(SharedImage& shared);
void convertFrame(const Pixel* frame, SharedImage& shared);
void putRectangles(const SharedImage& shared, const ChangedRectangles& rectangles, int count,
                   Drawable target, Picture picture, int left, int top);
bool putFrame(const SharedImage& shared);

// server_scaling.cpp: the frame enlarged by the server (RENDER).
// The picture format to enlarge in, or nullptr where the server has no RENDER.
XRenderPictFormat* serverScalingFormat();
void setServerFactor(int factor);
bool makeFramePicture(XRenderPictFormat* format);
void releaseFramePicture();

}  // namespace x11
