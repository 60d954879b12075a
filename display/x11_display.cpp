// The X11 window: a shared-memory image in the screen's own format, filled row by row by the
// converter chosen at opening, copied into the window once a frame; Escape ends the program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "display/display.h"

namespace {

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
    XImage* image = nullptr;
    XShmSegmentInfo shmInfo{};
    int imageWidth = 0;
    int imageHeight = 0;
};

DisplayState state;
EscapeAction escapeAction = nullptr;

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
bool attachSegment() {
    XSync(state.display, False);
    attachFailed = false;
    XErrorHandler previous = XSetErrorHandler(catchAttachError);
    const Status queued = XShmAttach(state.display, &state.shmInfo);
    XSync(state.display, False);
    XSetErrorHandler(previous);
    return queued && !attachFailed;
}

void createWindow(const char* title, int width, int height) {
    Display* display = state.display;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, state.screenNumber);
    attributes.border_pixel = BlackPixel(display, state.screenNumber);
    attributes.backing_store = NotUseful;
    state.window = XCreateWindow(display, RootWindow(display, state.screenNumber), 0, 0,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                 state.depth, InputOutput, state.visual,
                                 CWBackPixel | CWBorderPixel | CWBackingStore, &attributes);
    XStoreName(display, state.window, title);
    XSelectInput(display, state.window, KeyPressMask);

    // Minimum and maximum both at the window's size: the window manager offers no resizing.
    XSizeHints hints{};
    hints.flags = PPosition | PMinSize | PMaxSize;
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    XSetWMNormalHints(display, state.window, &hints);

    XClearWindow(display, state.window);
    XMapRaised(display, state.window);
    XFlush(display);
}

void closeConnection() {
    XCloseDisplay(state.display);
    state = DisplayState{};
}

void destroyWindowAndClose() {
    XDestroyWindow(state.display, state.window);
    closeConnection();
}

}  // namespace

void setEscapeAction(EscapeAction action) {
    escapeAction = action;
}

void setFramePacing(bool enabled) {
    framePacing = enabled;
    deadlineSet = false;
}

int openWindow(const char* title, int width, int height) {
    state = DisplayState{};
    state.display = XOpenDisplay(nullptr);
    if (state.display == nullptr) {
        return 0;
    }
    Display* display = state.display;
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
    if (state.converter == nullptr) {
        closeConnection();
        return 0;
    }
    state.bytesPerPixel = state.bitsPerPixel / 8;

    if (!XShmQueryExtension(display)) {
        closeConnection();
        return 0;
    }

    createWindow(title, width, height);
    state.gc = DefaultGC(display, state.screenNumber);

    state.image = XShmCreateImage(display, state.visual, static_cast<unsigned>(state.depth),
                                  ZPixmap, nullptr, &state.shmInfo, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height));
    if (state.image == nullptr) {
        destroyWindowAndClose();
        return 0;
    }

    // Only this process writes the frames and the server reads them; no other user needs the
    // segment.
    state.shmInfo.shmid = shmget(IPC_PRIVATE,
                                 static_cast<std::size_t>(state.image->bytes_per_line) *
                                     static_cast<std::size_t>(state.image->height),
                                 IPC_CREAT | 0600);
    if (state.shmInfo.shmid < 0) {
        XDestroyImage(state.image);
        destroyWindowAndClose();
        return 0;
    }

    void* address = shmat(state.shmInfo.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        XDestroyImage(state.image);
        shmctl(state.shmInfo.shmid, IPC_RMID, nullptr);
        destroyWindowAndClose();
        return 0;
    }
    state.shmInfo.shmaddr = static_cast<char*>(address);
    state.image->data = state.shmInfo.shmaddr;
    state.shmInfo.readOnly = False;

    if (!attachSegment()) {
        XDestroyImage(state.image);
        shmdt(state.shmInfo.shmaddr);
        shmctl(state.shmInfo.shmid, IPC_RMID, nullptr);
        destroyWindowAndClose();
        return 0;
    }
    // Both sides hold the segment now; marked for removal, it goes with the last detach, so
    // an intro that is killed or crashes leaves none behind.
    shmctl(state.shmInfo.shmid, IPC_RMID, nullptr);

    state.imageWidth = width;
    state.imageHeight = height;
    return 1;
}

void presentFrame(const Pixel* frame) {
    if (state.display == nullptr) {
        return;
    }
    const int width = state.imageWidth;
    const int rowBytes = width * state.bytesPerPixel;
    auto* data = reinterpret_cast<std::uint8_t*>(state.image->data);
    // Converting before the sync may overlap the server's reading of the previous frame.
    for (int row = 0; row < state.imageHeight; ++row) {
        state.converter(frame + row * width, data + row * rowBytes, width);
    }
    XSync(state.display, False);
    waitForFrameDeadline();
    XShmPutImage(state.display, state.window, state.gc, state.image, 0, 0, 0, 0,
                 static_cast<unsigned>(width), static_cast<unsigned>(state.imageHeight), False);
    // The poll is the last step: a closing sequence started from here presents its own frames
    // through this function, and this call has nothing left to do once it returns.
    if (pollInput()) {
        closeWindow();
        std::exit(0);
    }
}

bool pollInput() {
    if (state.display == nullptr || XPending(state.display) == 0) {
        return false;
    }
    XEvent event;
    XNextEvent(state.display, &event);
    if (event.type != KeyPress) {
        return false;
    }
    // The first keysym: Escape counts with Shift or any other modifier held.
    if (XLookupKeysym(&event.xkey, 0) != XK_Escape) {
        return false;
    }
    return escapeAction == nullptr || escapeAction();
}

void closeWindow() {
    if (state.display == nullptr) {
        return;
    }
    // The segment was marked for removal at opening; detaching both sides frees it.
    XShmDetach(state.display, &state.shmInfo);
    XDestroyImage(state.image);
    shmdt(state.shmInfo.shmaddr);
    destroyWindowAndClose();
}
