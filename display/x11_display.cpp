// The X11 window: two shared-memory images in the screen's own format, presented in turn. Each
// is filled row by row by the converter chosen at opening, and only once the server has told
// that it finished copying it into the window, so a frame is never shown half replaced by the
// next while the drawing of the next still overlaps the server's copy.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "display/display.h"

namespace {

// One shared image and what the server is doing with it.
struct SharedImage {
    XImage* image = nullptr;
    XShmSegmentInfo shmInfo{};
    // A copy into the window was sent and its completion event has not come back yet.
    bool serverReading = false;
};

constexpr int imageCount = 2;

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
};

DisplayState state;

// Set once the connection has broken or another client destroyed the window; every
// presentation after that returns at once.
bool displayGone = false;
XIOErrorHandler previousIoHandler = nullptr;
XErrorHandler previousErrorHandler = nullptr;

// A copy into a window that no longer exists fails on the server; that is reported as the
// window gone. Every other error goes where it went before.
int noteWindowError(Display* display, XErrorEvent* error) {
    if (display == state.display && error->resourceid == state.window) {
        displayGone = true;
        return 0;
    }
    return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

// Xlib's own handler ends the process; for this connection the loss is reported instead, and
// Xlib returns from the failed call once the exit handler below has returned.
int noteBrokenConnection(Display* display) {
    if (display == state.display || previousIoHandler == nullptr) {
        return 0;
    }
    return previousIoHandler(display);
}

void noteConnectionLost(Display*, void*) {
    displayGone = true;
}

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
constexpr std::int64_t frameInterval = nanosecondsPerSecond / 60;
bool framePacing = true;
bool deadlineSet = false;
std::int64_t frameDeadline = 0;

std::int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * nanosecondsPerSecond + now.tv_nsec;
}

// Every animation counts frames, so the frame rate is the speed of the whole intro. A late
// frame moves the deadline instead of being made up by rushing the frames after it.
void waitForFrameDeadline() {
    if (!framePacing) {
        return;
    }
    const std::int64_t now = monotonicNow();
    if (!deadlineSet) {
        deadlineSet = true;
        frameDeadline = now;
        return;
    }
    frameDeadline += frameInterval;
    if (frameDeadline <= now) {
        frameDeadline = now;
        return;
    }
    const timespec until{static_cast<time_t>(frameDeadline / nanosecondsPerSecond),
                         static_cast<long>(frameDeadline % nanosecondsPerSecond)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

bool attachFailed = false;

int catchAttachError(Display*, XErrorEvent*) {
    attachFailed = true;
    return 0;
}

// XShmAttach only queues the request: the server's answer, for instance BadAccess from a
// server that cannot reach the segment, arrives with the sync, and must not reach Xlib's
// default handler, which would print and end the process.
bool attachSegment(XShmSegmentInfo& shmInfo) {
    XSync(state.display, False);
    attachFailed = false;
    XErrorHandler previous = XSetErrorHandler(catchAttachError);
    const Status queued = XShmAttach(state.display, &shmInfo);
    XSync(state.display, False);
    XSetErrorHandler(previous);
    return queued && !attachFailed;
}

void createWindow(const DisplaySettings& settings) {
    Display* display = state.display;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, state.screenNumber);
    attributes.border_pixel = BlackPixel(display, state.screenNumber);
    attributes.backing_store = NotUseful;
    state.window =
        XCreateWindow(display, RootWindow(display, state.screenNumber), 0, 0,
                      static_cast<unsigned>(settings.width), static_cast<unsigned>(settings.height),
                      0, state.depth, InputOutput, state.visual,
                      CWBackPixel | CWBorderPixel | CWBackingStore, &attributes);
    XStoreName(display, state.window, settings.title);
    XSelectInput(display, state.window, KeyPressMask);
    // The window manager's close button then asks instead of cutting the connection.
    state.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    state.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, state.window, &state.deleteWindow, 1);

    // Minimum and maximum both at the window's size: the window manager offers no resizing.
    XSizeHints hints{};
    hints.flags = PPosition | PMinSize | PMaxSize;
    hints.min_width = hints.max_width = settings.width;
    hints.min_height = hints.max_height = settings.height;
    XSetWMNormalHints(display, state.window, &hints);

    XClearWindow(display, state.window);
    XMapRaised(display, state.window);
    XFlush(display);
}

// Makes one shared image and attaches it on both sides; on failure releases what it made.
bool makeSharedImage(SharedImage& shared, const DisplaySettings& settings) {
    shared.image =
        XShmCreateImage(state.display, state.visual, static_cast<unsigned>(state.depth), ZPixmap,
                        nullptr, &shared.shmInfo, static_cast<unsigned>(settings.width),
                        static_cast<unsigned>(settings.height));
    if (shared.image == nullptr) {
        return false;
    }
    // Only this process writes the frames and the server reads them; no other user needs the
    // segment.
    shared.shmInfo.shmid = shmget(IPC_PRIVATE,
                                  static_cast<std::size_t>(shared.image->bytes_per_line) *
                                      static_cast<std::size_t>(shared.image->height),
                                  IPC_CREAT | 0600);
    if (shared.shmInfo.shmid < 0) {
        XDestroyImage(shared.image);
        return false;
    }
    void* address = shmat(shared.shmInfo.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        XDestroyImage(shared.image);
        shmctl(shared.shmInfo.shmid, IPC_RMID, nullptr);
        return false;
    }
    shared.shmInfo.shmaddr = static_cast<char*>(address);
    shared.image->data = shared.shmInfo.shmaddr;
    shared.shmInfo.readOnly = False;
    const bool attached = attachSegment(shared.shmInfo);
    // Both sides hold the segment now (or only this one after a failed attach); marked for
    // removal, it goes with the last detach, so an intro that is killed or crashes leaves none.
    shmctl(shared.shmInfo.shmid, IPC_RMID, nullptr);
    if (!attached) {
        XDestroyImage(shared.image);
        shmdt(shared.shmInfo.shmaddr);
        return false;
    }
    return true;
}

// Releases the attached images, the last made first, then the window and the connection.
void releaseAll() {
    for (int i = state.attached - 1; i >= 0; --i) {
        SharedImage& shared = state.images[i];
        XShmDetach(state.display, &shared.shmInfo);
        XDestroyImage(shared.image);
        shmdt(shared.shmInfo.shmaddr);
    }
    if (state.window != 0) {
        XDestroyWindow(state.display, state.window);
    }
    XCloseDisplay(state.display);
    if (previousErrorHandler != nullptr) {
        XSetErrorHandler(previousErrorHandler);
        previousErrorHandler = nullptr;
    }
    XSetIOErrorHandler(previousIoHandler);
    state = DisplayState{};
}

bool isCompletion(const XEvent& event) {
    return event.type == state.completionType;
}

// The server has finished copying the image that this completion names.
void noteCompletion(const XEvent& event) {
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    for (SharedImage& shared : state.images) {
        if (shared.shmInfo.shmseg == done.shmseg) {
            shared.serverReading = false;
        }
    }
}

Bool completionOf(Display*, XEvent* event, XPointer image) {
    const auto* shared = reinterpret_cast<const SharedImage*>(image);
    return isCompletion(*event) &&
           reinterpret_cast<const XShmCompletionEvent*>(event)->shmseg == shared->shmInfo.shmseg;
}

// Waits for the completion event of this image; other events stay queued for the input poll.
// Xlib's own blocking wait would spin for ever on a broken connection, so this one watches the
// socket itself.
void waitUntilServerDone(SharedImage& shared) {
    while (shared.serverReading && !displayGone) {
        XEvent event;
        if (XCheckIfEvent(state.display, &event, completionOf,
                          reinterpret_cast<XPointer>(&shared))) {
            shared.serverReading = false;
            return;
        }
        pollfd socket{ConnectionNumber(state.display), POLLIN, 0};
        poll(&socket, 1, 100);
        XEventsQueued(state.display, QueuedAfterReading);
    }
}

// Takes at most one input event; completion events on the way are noted, not counted.
PresentResult pollInput() {
    XEvent event;
    do {
        if (XPending(state.display) == 0) {
            return displayGone ? PresentResult::lost : PresentResult::nothing;
        }
        XNextEvent(state.display, &event);
        if (isCompletion(event)) {
            noteCompletion(event);
        }
    } while (isCompletion(event));
    if (event.type == ClientMessage && event.xclient.message_type == state.protocols &&
        static_cast<Atom>(event.xclient.data.l[0]) == state.deleteWindow) {
        return PresentResult::closeRequest;
    }
    // The first keysym: Escape counts with Shift or any other modifier held.
    if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape) {
        return PresentResult::escape;
    }
    return PresentResult::nothing;
}

}  // namespace

void setFramePacing(bool enabled) {
    framePacing = enabled;
    deadlineSet = false;
}

int openWindow(const DisplaySettings& settings) {
    state = DisplayState{};
    state.display = XOpenDisplay(nullptr);
    if (state.display == nullptr) {
        return 0;
    }
    Display* display = state.display;
    displayGone = false;
    previousIoHandler = XSetIOErrorHandler(noteBrokenConnection);
    XSetIOErrorExitHandler(display, noteConnectionLost, nullptr);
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

    createWindow(settings);
    state.gc = DefaultGC(display, state.screenNumber);

    for (SharedImage& shared : state.images) {
        if (!makeSharedImage(shared, settings)) {
            releaseAll();
            return 0;
        }
        ++state.attached;
    }
    // Set only now: the attach needs a handler of its own while it runs.
    previousErrorHandler = XSetErrorHandler(noteWindowError);
    state.imageWidth = settings.width;
    state.imageHeight = settings.height;
    return 1;
}

PresentResult presentFrame(const Pixel* frame) {
    if (state.display == nullptr) {
        return PresentResult::nothing;
    }
    if (displayGone) {
        return PresentResult::lost;
    }
    SharedImage& shared = state.images[state.nextImage];
    state.nextImage = (state.nextImage + 1) % imageCount;
    // The image was sent two frames ago; the server may still be copying it.
    waitUntilServerDone(shared);
    if (displayGone) {
        return PresentResult::lost;
    }
    const int width = state.imageWidth;
    const int stride = shared.image->bytes_per_line;
    auto* data = reinterpret_cast<std::uint8_t*>(shared.image->data);
    for (int row = 0; row < state.imageHeight; ++row) {
        state.converter(frame + row * width, data + row * stride, width);
    }
    waitForFrameDeadline();
    XShmPutImage(state.display, state.window, state.gc, shared.image, 0, 0, 0, 0,
                 static_cast<unsigned>(width), static_cast<unsigned>(state.imageHeight), True);
    shared.serverReading = true;
    // Sent now, the copy runs while the caller draws the next frame into the other image.
    XFlush(state.display);
    return pollInput();
}

void closeWindow() {
    if (state.display != nullptr) {
        releaseAll();
    }
}
