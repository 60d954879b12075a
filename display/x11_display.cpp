// The X11 window: two shared-memory images in the screen's own format, presented in turn. Each
// is filled, where the frames changed since it was last filled, by the converter chosen at
// opening, and only once the server has told that it finished copying it into the window, so a
// frame is never shown half replaced by the next while the drawing of the next still overlaps
// the server's copy. Only the rows that changed are copied into the window. In full screen and
// in scaled windows the frame is shown enlarged by a whole factor: by the server (RENDER)
// where it can, by the converters otherwise. Where the server has Present, each image is (or
// goes on into) a pixmap, which is handed to the server ahead of time with the refresh it is
// due on (display/refresh_schedule.h): the server copies it into the window at that refresh
// whenever this process next runs, and tells through Present's events on this connection when
// it went out and when the pixmap is free again. Where the server enlarges the frame, it does so
// into the window right after the frame's refresh. Without Present the images are put straight
// into the window, paced by a 60-a-second clock.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/present.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "display/changed_rows.h"
#include "display/display.h"
#include "display/refresh_schedule.h"
#include "platform/platform.h"

namespace {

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

DisplayState state;

// Set once the connection has broken or another client destroyed the window; every
// presentation after that returns at once.
bool displayGone = false;
bool windowDestroyed = false;
// The last display whose connection broke: never closed, since closing sends requests.
Display* lostDisplay = nullptr;
XIOErrorHandler previousIoHandler = nullptr;
XErrorHandler previousErrorHandler = nullptr;

// A copy into a window that no longer exists fails on the server (the server frees the
// window's picture with it); that is reported as the window gone. Every other error goes where
// it went before.
int noteWindowError(Display* display, XErrorEvent* error) {
    if (display == state.display &&
        (error->resourceid == state.window ||
         (state.windowPicture != 0 && error->resourceid == state.windowPicture))) {
        windowDestroyed = true;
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

bool framePacing = true;
FramePacer framePacer;

struct Refresh {
    std::int64_t msc = 0;
    std::uint64_t microseconds = 0;
};

// A frame handed to the server and not yet gone out.
struct PendingFrame {
    bool pending = false;
    std::uint32_t serial = 0;
    std::int64_t frame = 0;
    std::int64_t asked = 0;
    // Handed over unpaced: the server shows it at once, with no refresh asked for.
    bool paced = false;
    // How long before its refresh it was handed over, by the display's clock.
    std::int64_t aheadMicroseconds = 0;
};

// Frames in flight at most: one a pixmap, and a spare.
constexpr int pendingSlots = 4;

// Present's side: the notifications come on a queue of their own, apart from Xlib's events.
struct RefreshPacing {
    xcb_connection_t* connection = nullptr;
    xcb_special_event_t* notifications = nullptr;
    std::uint32_t eventId = 0;
    std::uint32_t serial = 0;
    RefreshSchedule schedule;
    // Frames presented since the window opened, the refresh the last one was asked for, and
    // the last refresh one went out on.
    std::int64_t frame = 0;
    std::int64_t lastAsked = 0;
    std::int64_t lastShown = 0;
    // The last refresh the server told, and the display's period measured so far.
    Refresh lastSeen;
    RateMeasure rate;
    // The answer to the refresh notification asked for by serial askedSerial.
    std::uint32_t askedSerial = 0;
    std::optional<Refresh> answer;
    std::array<PendingFrame, pendingSlots> inFlight{};
    // Frames go through the images' pixmaps, handed over ahead of their refreshes; otherwise
    // each is put into the window after its refresh.
    bool pixmaps = false;
    // The part of the pixmap that each presentation copies into the window.
    XserverRegion update = 0;
    void (*onRefresh)(const RefreshReport& report) = nullptr;
};

RefreshPacing refresh;

bool presentingPixmaps() {
    return refresh.pixmaps;
}

void freePresentPixmaps() {
    for (SharedImage& shared : state.images) {
        if (shared.pixmap != 0) {
            XFreePixmap(state.display, shared.pixmap);
        }
        shared.pixmap = 0;
        shared.presented = false;
        shared.sharesImage = false;
    }
    if (refresh.update != 0) {
        XFixesDestroyRegion(state.display, refresh.update);
        refresh.update = 0;
    }
}

void stopRefreshPacing() {
    if (refresh.notifications != nullptr) {
        xcb_unregister_for_special_event(refresh.connection, refresh.notifications);
    }
    refresh = RefreshPacing{};
}

bool requestFailed = false;

int catchRequestError(Display*, XErrorEvent*) {
    requestFailed = true;
    return 0;
}

// A request is only queued: the server's answer, for instance BadAccess to XShmAttach from a
// server that cannot reach the segment, arrives with the sync, and must not reach Xlib's
// default handler, which would print and end the process.
template <typename Requests>
bool withoutErrors(Requests requests) {
    XSync(state.display, False);
    requestFailed = false;
    XErrorHandler previous = XSetErrorHandler(catchRequestError);
    const bool queued = requests();
    XSync(state.display, False);
    XSetErrorHandler(previous);
    return queued && !requestFailed;
}

bool attachSegment(XShmSegmentInfo& shmInfo) {
    return withoutErrors([&shmInfo] { return XShmAttach(state.display, &shmInfo) != 0; });
}

Atom atom(const char* name) {
    return XInternAtom(state.display, name, False);
}

// The server samples frame pixel (x / factor, y / factor) for pixel (x, y) of the enlarged
// area.
void setServerFactor(int factor) {
    XTransform transform{};
    transform.matrix[0][0] = XDoubleToFixed(1.0 / factor);
    transform.matrix[1][1] = XDoubleToFixed(1.0 / factor);
    transform.matrix[2][2] = XDoubleToFixed(1.0);
    XRenderSetPictureTransform(state.display, state.framePicture, &transform);
}

// The frame's pixmap and the two pictures the server enlarges between.
bool makeFramePicture(XRenderPictFormat* format) {
    return withoutErrors([format] {
        state.framePixmap = XCreatePixmap(
            state.display, state.window, static_cast<unsigned>(state.imageWidth),
            static_cast<unsigned>(state.imageHeight), static_cast<unsigned>(state.depth));
        state.framePicture =
            XRenderCreatePicture(state.display, state.framePixmap, format, 0, nullptr);
        state.windowPicture = XRenderCreatePicture(state.display, state.window, format, 0, nullptr);
        XRenderSetPictureFilter(state.display, state.framePicture, FilterNearest, nullptr, 0);
        setServerFactor(state.placement.factor);
        return true;
    });
}

// Follows the window's real size, which the window manager decides in full screen. Only a
// factor and a place change: the images were made for the largest factor at opening.
void followWindowSize(int width, int height) {
    if (width == state.windowWidth && height == state.windowHeight) {
        return;
    }
    state.windowWidth = width;
    state.windowHeight = height;
    const FramePlacement placement = placeFrame(width, height, state.largestFactor);
    if (placement == state.placement) {
        return;
    }
    // The old picture may lie where the bars are now.
    XClearWindow(state.display, state.window);
    const bool factorChanged = placement.factor != state.placement.factor;
    state.placement = placement;
    // Everything is shown again in its new place; enlarged in the images, at its new size.
    state.windowBehind.markAll();
    if (state.putTarget == PutTarget::scaledConversion && factorChanged) {
        for (SharedImage& image : state.images) {
            image.behind.markAll();
        }
    }
    if (state.putTarget == PutTarget::serverScaled && factorChanged) {
        setServerFactor(placement.factor);
    }
}

// Names the window for task bars.
void nameWindow(const char* title) {
    XStoreName(state.display, state.window, title);
    XChangeProperty(state.display, state.window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title),
                    static_cast<int>(std::strlen(title)));
    char name[] = "invitation";
    char className[] = "Invitation";
    XClassHint classHint{name, className};
    XSetClassHint(state.display, state.window, &classHint);
}

// A cursor of one transparent pixel: nothing of the pointer shows over the picture.
void hidePointer() {
    Display* display = state.display;
    char empty = 0;
    const Pixmap bitmap = XCreateBitmapFromData(display, state.window, &empty, 1, 1);
    XColor black{};
    state.hiddenPointer = XCreatePixmapCursor(display, bitmap, bitmap, &black, &black, 0, 0);
    XFreePixmap(display, bitmap);
    XDefineCursor(display, state.window, state.hiddenPointer);
}

void createWindow(const DisplaySettings& settings) {
    Display* display = state.display;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(display, state.screenNumber);
    attributes.border_pixel = BlackPixel(display, state.screenNumber);
    attributes.backing_store = NotUseful;
    state.window =
        XCreateWindow(display, RootWindow(display, state.screenNumber), 0, 0,
                      static_cast<unsigned>(state.windowWidth),
                      static_cast<unsigned>(state.windowHeight), 0, state.depth, InputOutput,
                      state.visual, CWBackPixel | CWBorderPixel | CWBackingStore, &attributes);
    nameWindow(settings.title);
    // The window manager's close button then asks instead of cutting the connection.
    state.protocols = atom("WM_PROTOCOLS");
    state.deleteWindow = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(display, state.window, &state.deleteWindow, 1);

    XSizeHints hints{};
    if (settings.fullscreen) {
        // Asked before mapping, the window manager maps it full screen at once; without one
        // the window already covers the screen. Its real size comes with ConfigureNotify.
        XSelectInput(display, state.window, KeyPressMask | StructureNotifyMask | ExposureMask);
        const Atom fullscreen = atom("_NET_WM_STATE_FULLSCREEN");
        XChangeProperty(display, state.window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&fullscreen), 1);
        hints.flags = PPosition;
        hidePointer();
    } else {
        // Exposure too: a frame sends only what changed, so a part of the window shown again
        // must be sent whole with the next one.
        XSelectInput(display, state.window, KeyPressMask | ExposureMask);
        // Minimum and maximum both at the window's size: the window manager offers no
        // resizing.
        hints.flags = PPosition | PMinSize | PMaxSize;
        hints.min_width = hints.max_width = state.windowWidth;
        hints.min_height = hints.max_height = state.windowHeight;
    }
    XSetWMNormalHints(display, state.window, &hints);

    XClearWindow(display, state.window);
    XMapRaised(display, state.window);
    XFlush(display);
}

// Makes one shared image of width x height and attaches it on both sides; on failure releases
// what it made.
bool makeSharedImage(SharedImage& shared, int width, int height) {
    shared.image = XShmCreateImage(state.display, state.visual, static_cast<unsigned>(state.depth),
                                   ZPixmap, nullptr, &shared.shmInfo, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height));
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
    shared.behind.markAll();
    return true;
}

// Releases the pictures, the attached images, the last made first, then the window and the
// connection.
void releaseAll() {
    // A connection that broke takes no more requests (Xlib may have no buffer left for them)
    // and the server that held the resources is gone with them: only this side is freed, and
    // the display's record is kept where it stays reachable.
    const bool serverThere = !displayGone;
    if (serverThere) {
        freePresentPixmaps();
        if (state.framePicture != 0) {
            XRenderFreePicture(state.display, state.framePicture);
        }
        if (state.windowPicture != 0 && !windowDestroyed) {
            XRenderFreePicture(state.display, state.windowPicture);
        }
        if (state.framePixmap != 0) {
            XFreePixmap(state.display, state.framePixmap);
        }
    }
    for (int i = state.attached - 1; i >= 0; --i) {
        SharedImage& shared = state.images[i];
        if (serverThere) {
            XShmDetach(state.display, &shared.shmInfo);
        }
        XDestroyImage(shared.image);
        shmdt(shared.shmInfo.shmaddr);
    }
    if (serverThere) {
        if (state.hiddenPointer != 0) {
            XFreeCursor(state.display, state.hiddenPointer);
        }
        if (state.window != 0 && !windowDestroyed) {
            XDestroyWindow(state.display, state.window);
        }
    }
    stopRefreshPacing();
    if (serverThere) {
        XCloseDisplay(state.display);
    } else {
        lostDisplay = state.display;
    }
    if (previousErrorHandler != nullptr) {
        XSetErrorHandler(previousErrorHandler);
        previousErrorHandler = nullptr;
    }
    XSetIOErrorHandler(previousIoHandler);
    state = DisplayState{};
}

// What a presentation reports once the window or the connection is gone.
PresentResult gone() {
    return displayGone       ? PresentResult::lost
           : windowDestroyed ? PresentResult::windowDestroyed
                             : PresentResult::nothing;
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
    // A copy into a destroyed window fails and sends no completion.
    while (shared.serverReading && gone() == PresentResult::nothing) {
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

Bool noEvent(Display*, XEvent*, XPointer) {
    return False;
}

// Reads what the server sent into the queues, even while Xlib's own queue holds events (which
// makes XEventsQueued return without reading), so that a broken connection reaches Xlib's
// handlers.
void readConnection() {
    XEvent unused;
    XCheckIfEvent(state.display, &unused, noEvent, nullptr);
}

// Present's requests and replies go through xcb, which may be the first to find the
// connection broken: Xlib is then told before it sends anything more.
bool presentConnectionBroken() {
    if (refresh.connection == nullptr || !xcb_connection_has_error(refresh.connection)) {
        return false;
    }
    readConnection();
    return true;
}

// The display's rate follows the refreshes' times.
void measureRate(const Refresh& seen, std::int64_t frame) {
    measureRate(refresh.rate, refresh.schedule, seen.msc, seen.microseconds, frame);
}

// A frame went out on refresh seen: the clock and the rate follow it, and whoever asked is told.
void noteFrameShown(std::uint32_t serial, std::uint8_t mode, const Refresh& seen) {
    PendingFrame& slot = refresh.inFlight[serial % pendingSlots];
    if (!slot.pending || slot.serial != serial) {
        return;
    }
    slot.pending = false;
    refresh.lastSeen = seen;
    // A frame the server dropped for a later one on the same refresh was never shown.
    if (mode == XCB_PRESENT_COMPLETE_MODE_SKIP) {
        return;
    }
    refresh.lastShown = std::max(refresh.lastShown, seen.msc);
    measureRate(seen, slot.frame);
    if (!slot.paced) {
        refresh.lastAsked = std::max(refresh.lastAsked, seen.msc);
        return;
    }
    noteShown(refresh.schedule, slot.frame, slot.asked, seen.msc);
    if (refresh.onRefresh != nullptr) {
        refresh.onRefresh({slot.asked, seen.msc, slot.aheadMicroseconds});
    }
}

// Takes every event Present has sent so far: frames gone out, pixmaps free again, and the
// answer to a refresh notification.
void takeNotifications() {
    while (xcb_generic_event_t* event =
               xcb_poll_for_special_event(refresh.connection, refresh.notifications)) {
        const auto* generic = reinterpret_cast<const xcb_present_generic_event_t*>(event);
        if (generic->evtype == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
            const auto* complete =
                reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
            const Refresh seen{static_cast<std::int64_t>(complete->msc), complete->ust};
            if (complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC) {
                if (complete->serial == refresh.askedSerial) {
                    refresh.answer = seen;
                }
            } else {
                noteFrameShown(complete->serial, complete->mode, seen);
            }
        } else if (generic->evtype == XCB_PRESENT_EVENT_IDLE_NOTIFY) {
            const auto* idle = reinterpret_cast<const xcb_present_idle_notify_event_t*>(event);
            for (SharedImage& shared : state.images) {
                if (shared.pixmap == idle->pixmap) {
                    shared.presented = false;
                }
            }
        }
        std::free(event);
    }
}

// Waits until done() holds, taking Present's events as they come. False when the window or the
// connection went, or the server stayed silent for a second (it is taken to have dropped what
// was asked).
template <typename Done>
bool waitForNotification(Done done) {
    for (int silent = 0; silent < 10 && gone() == PresentResult::nothing;) {
        takeNotifications();
        if (done()) {
            return true;
        }
        if (presentConnectionBroken()) {
            break;
        }
        pollfd socket{ConnectionNumber(state.display), POLLIN, 0};
        if (poll(&socket, 1, 100) == 0) {
            ++silent;
        }
        readConnection();
    }
    return false;
}

// Asks to be told when the display reaches refresh target, which the server does at once for
// one that has passed (0: the refresh it is at now), and waits for that.
std::optional<Refresh> waitForRefresh(std::int64_t target) {
    refresh.askedSerial = ++refresh.serial;
    refresh.answer.reset();
    xcb_present_notify_msc(refresh.connection, static_cast<xcb_window_t>(state.window),
                           refresh.askedSerial,
                           static_cast<std::uint64_t>(std::max<std::int64_t>(target, 0)), 0, 0);
    XFlush(state.display);
    if (!waitForNotification([] { return refresh.answer.has_value(); })) {
        return std::nullopt;
    }
    return refresh.answer;
}

// Each image's pixmap and the region that says what a presentation copies. The pixmaps hold the
// frame as the images do, placed in the window by the presentation's offset, so a new place in
// a resized window needs none new. Not where the server enlarges the frame (see
// startRefreshPacing).
bool makePresentPixmaps() {
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XFixesQueryExtension(state.display, &eventBase, &errorBase) ||
        !XFixesQueryVersion(state.display, &major, &minor) || major < 2) {
        return false;
    }
    const auto width = static_cast<unsigned>(state.imageWidth * state.largestFactor);
    const auto height = static_cast<unsigned>(state.imageHeight * state.largestFactor);
    int shmMajor = 0;
    int shmMinor = 0;
    Bool sharedPixmaps = False;
    const bool sharesImages =
        XShmQueryVersion(state.display, &shmMajor, &shmMinor, &sharedPixmaps) && sharedPixmaps &&
        XShmPixmapFormat(state.display) == ZPixmap;
    const bool made = withoutErrors([width, height, sharesImages] {
        for (SharedImage& shared : state.images) {
            shared.sharesImage = sharesImages;
            shared.pixmap = sharesImages
                                ? XShmCreatePixmap(state.display, state.window,
                                                   shared.shmInfo.shmaddr, &shared.shmInfo, width,
                                                   height, static_cast<unsigned>(state.depth))
                                : XCreatePixmap(state.display, state.window, width, height,
                                                static_cast<unsigned>(state.depth));
            // Filled whole before its first presentation.
            shared.behind.markAll();
        }
        refresh.update = XFixesCreateRegion(state.display, nullptr, 0);
        return true;
    });
    if (!made) {
        freePresentPixmaps();
    }
    return made;
}

// Frames follow the display's refreshes where the server has Present (and the settings allow
// it); the refresh the display is at now is the one before the first frame's.
void startRefreshPacing(const DisplaySettings& settings) {
    refresh = RefreshPacing{};
    if (!settings.followRefresh) {
        return;
    }
    xcb_connection_t* connection = XGetXCBConnection(state.display);
    refresh.connection = connection;
    const xcb_query_extension_reply_t* present =
        xcb_get_extension_data(connection, &xcb_present_id);
    xcb_present_query_version_reply_t* version =
        present != nullptr && present->present
            ? xcb_present_query_version_reply(connection,
                                              xcb_present_query_version(connection, 1, 0), nullptr)
            : nullptr;
    if (version == nullptr) {
        presentConnectionBroken();
        refresh = RefreshPacing{};
        return;
    }
    std::free(version);
    refresh.onRefresh = settings.onRefresh;
    refresh.eventId = xcb_generate_id(connection);
    xcb_present_select_input(
        connection, refresh.eventId, static_cast<xcb_window_t>(state.window),
        XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY);
    refresh.notifications =
        xcb_register_for_special_xge(connection, &xcb_present_id, refresh.eventId, nullptr);
    // The refresh after the one the display is at: its time is that of a refresh, from which
    // the next ones are counted (a server may tell the time of asking for the one it is at).
    std::optional<Refresh> now =
        refresh.notifications != nullptr ? waitForRefresh(0) : std::nullopt;
    if (now) {
        now = waitForRefresh(now->msc + 1);
    }
    // Where the server enlarges the frame, it does so straight into the window once a frame,
    // right after the refresh the frame is due on: through a pixmap of its own that copy
    // would be made twice.
    refresh.pixmaps = now && state.putTarget != PutTarget::serverScaled && makePresentPixmaps();
    if (!now) {
        presentConnectionBroken();
        stopRefreshPacing();
        return;
    }
    // The first frame asks for the refresh after next: the next may be too near to reach.
    refresh.lastAsked = now->msc + 1;
    refresh.lastShown = now->msc;
    refresh.lastSeen = *now;
    measureRate(*now, 0);
}

// Present tells its times in microseconds of the system's monotonic clock.
std::uint64_t monotonicMicroseconds() {
    return static_cast<std::uint64_t>(monotonicNanoseconds() / 1000);
}

// The refresh to ask for the next frame, or nothing when it has none of its own (the next one
// shows its changes). Unpaced frames ask for none: the server shows them at once.
std::int64_t refreshNow() {
    return currentRefresh(refresh.lastSeen.msc, refresh.lastSeen.microseconds,
                          monotonicMicroseconds(), refresh.rate.periodMicroseconds);
}

std::optional<std::int64_t> nextRefresh() {
    takeNotifications();
    if (!framePacing) {
        return 0;
    }
    return askedRefresh(refresh.schedule, refresh.frame, refresh.lastAsked, refreshNow());
}

// Waits until this frame is due: after its refresh where the server tells them, by the clock
// otherwise. False when the frame has no refresh of its own: the next one shows its changes.
bool paceFrame() {
    if (!framePacing) {
        return true;
    }
    if (refresh.notifications == nullptr) {
        waitForNextFrame(framePacer);
        return true;
    }
    const std::int64_t frame = refresh.frame++;
    const std::optional<std::int64_t> due = dueRefresh(refresh.schedule, frame, refresh.lastShown);
    if (!due) {
        return false;
    }
    const std::optional<Refresh> shown = waitForRefresh(*due);
    if (!shown) {
        presentConnectionBroken();
        return true;
    }
    noteShown(refresh.schedule, frame, *due, shown->msc);
    refresh.lastShown = shown->msc;
    measureRate(*shown, frame);
    if (refresh.onRefresh != nullptr) {
        refresh.onRefresh({*due, shown->msc, 0});
    }
    return true;
}

// Takes at most one input event; completion events on the way are noted, not counted.
PresentResult pollInput() {
    XEvent event;
    do {
        if (XPending(state.display) == 0) {
            return gone();
        }
        XNextEvent(state.display, &event);
        if (isCompletion(event)) {
            noteCompletion(event);
        }
    } while (isCompletion(event));
    if (event.type == ConfigureNotify && event.xconfigure.window == state.window) {
        followWindowSize(event.xconfigure.width, event.xconfigure.height);
        return PresentResult::nothing;
    }
    if (event.type == DestroyNotify && event.xdestroywindow.window == state.window) {
        windowDestroyed = true;
        return PresentResult::windowDestroyed;
    }
    if (event.type == ClientMessage && event.xclient.message_type == state.protocols &&
        static_cast<Atom>(event.xclient.data.l[0]) == state.deleteWindow) {
        return PresentResult::closeRequest;
    }
    if (event.type == Expose) {
        state.windowBehind.markAll();
        return PresentResult::nothing;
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
    displayGone = false;
    windowDestroyed = false;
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
    int renderEvents = 0;
    int renderErrors = 0;
    XRenderPictFormat* pictureFormat = nullptr;
    if (state.largestFactor > 1) {
        if (XRenderQueryExtension(display, &renderEvents, &renderErrors)) {
            pictureFormat = XRenderFindVisualFormat(display, state.visual);
        }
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
    previousErrorHandler = XSetErrorHandler(noteWindowError);
    state.windowBehind.markAll();
    startRefreshPacing(settings);
    if (!fitLine.empty()) {
        warnLine(fitLine);
    }
    return 1;
}

namespace {

// Only what changed since this image was last filled, two frames ago.
void convertFrame(const Pixel* frame, SharedImage& shared) {
    const int width = state.imageWidth;
    const int stride = shared.image->bytes_per_line;
    auto* data = reinterpret_cast<std::uint8_t*>(shared.image->data);
    if (state.putTarget == PutTarget::scaledConversion) {
        // An enlarged row is widened whole: its span is a small share of the work.
        const int factor = state.placement.factor;
        for (int row = 0; row < state.imageHeight; ++row) {
            if (!shared.behind.rows[row].empty()) {
                convertScaledRow(state.converter, state.bytesPerPixel, factor, frame + row * width,
                                 data + row * factor * stride, stride, width);
            }
        }
    } else {
        convertChangedRows(frame, shared.behind, state.converter, data, stride,
                           state.bytesPerPixel);
    }
    shared.behind.clear();
}

// Puts rectangles of image shared into target with its top left corner at left, top: enlarged
// by the server into picture where it does that.
void putRectangles(const SharedImage& shared, const ChangedRectangles& rectangles, int count,
                   Drawable target, Picture picture, int left, int top) {
    const int factor = state.placement.factor;
    for (int i = 0; i < count; ++i) {
        // The server copies in order, so the last copy's completion says the image is free.
        const ChangedRectangle& r = rectangles[i];
        const bool last = i == count - 1;
        const auto width = static_cast<unsigned>(r.width * factor);
        const auto height = static_cast<unsigned>(r.height * factor);
        if (state.putTarget == PutTarget::serverScaled) {
            XShmPutImage(state.display, state.framePixmap, state.gc, shared.image, r.left, r.top,
                         r.left, r.top, static_cast<unsigned>(r.width),
                         static_cast<unsigned>(r.height), last);
            XRenderComposite(state.display, PictOpSrc, state.framePicture, 0, picture,
                             r.left * factor, r.top * factor, 0, 0, left + r.left * factor,
                             top + r.top * factor, width, height);
        } else {
            XShmPutImage(state.display, target, state.gc, shared.image, r.left * factor,
                         r.top * factor, left + r.left * factor, top + r.top * factor, width,
                         height, last);
        }
    }
}

// Sends what the window does not show yet; false when nothing had changed.
bool putFrame(const SharedImage& shared) {
    ChangedRectangles rectangles;
    const int count = changedRectangles(state.windowBehind, rectangles);
    state.windowBehind.clear();
    putRectangles(shared, rectangles, count, state.window, state.windowPicture,
                  state.placement.left, state.placement.top);
    return count > 0;
}

// Hands shared's pixmap to the server for refresh asked (unpaced: at once), to copy into the
// window what it does not show yet. A frame that changed nothing copies nothing, but still
// takes its refresh.
void presentPixmap(SharedImage& shared, std::int64_t asked) {
    ChangedRectangles rectangles;
    const int count = changedRectangles(state.windowBehind, rectangles);
    state.windowBehind.clear();
    const int factor = state.placement.factor;
    std::array<XRectangle, maxChangedRectangles> area{};
    for (int i = 0; i < count; ++i) {
        const ChangedRectangle& r = rectangles[i];
        area[i] = {static_cast<short>(r.left * factor), static_cast<short>(r.top * factor),
                   static_cast<unsigned short>(r.width * factor),
                   static_cast<unsigned short>(r.height * factor)};
    }
    XFixesSetRegion(state.display, refresh.update, area.data(), count);
    const std::uint32_t serial = ++refresh.serial;
    const std::uint32_t options =
        XCB_PRESENT_OPTION_COPY |
        (framePacing ? XCB_PRESENT_OPTION_NONE : XCB_PRESENT_OPTION_ASYNC);
    xcb_present_pixmap(refresh.connection, static_cast<xcb_window_t>(state.window),
                       static_cast<xcb_pixmap_t>(shared.pixmap), serial, 0,
                       static_cast<xcb_xfixes_region_t>(refresh.update),
                       static_cast<std::int16_t>(state.placement.left),
                       static_cast<std::int16_t>(state.placement.top), 0, 0, 0, options,
                       static_cast<std::uint64_t>(asked), 0, 0, 0, nullptr);
    shared.presented = true;
    const double askedTime =
        static_cast<double>(refresh.lastSeen.microseconds) +
        static_cast<double>(asked - refresh.lastSeen.msc) * refresh.rate.periodMicroseconds;
    const auto ahead =
        static_cast<std::int64_t>(askedTime - static_cast<double>(monotonicMicroseconds()));
    refresh.inFlight[serial % pendingSlots] = {true,  serial,      refresh.frame,
                                               asked, framePacing, ahead};
    if (framePacing) {
        refresh.lastAsked = asked;
    }
    ++refresh.frame;
}

// Where the server has Present: the frame waits for its image and its pixmap to be free (the
// pixmap two frames back has gone out), which paces the frames by the display's refreshes, and
// goes to the server ahead of its refresh.
PresentResult presentThroughPixmap(const Pixel* frame) {
    const std::optional<std::int64_t> asked = nextRefresh();
    if (!asked) {
        ++refresh.frame;
        return pollInput();
    }
    SharedImage& shared = state.images[state.nextImage];
    state.nextImage = (state.nextImage + 1) % imageCount;
    waitUntilServerDone(shared);
    if (!waitForNotification([&shared] { return !shared.presented; })) {
        // A server that stays silent is taken to have let the pixmap go.
        shared.presented = false;
    }
    if (gone() != PresentResult::nothing) {
        return gone();
    }
    if (shared.sharesImage) {
        convertFrame(frame, shared);
    } else {
        // The rows the conversion fills go on into the pixmap.
        ChangedRectangles rectangles;
        const int count = changedRectangles(shared.behind, rectangles);
        convertFrame(frame, shared);
        putRectangles(shared, rectangles, count, shared.pixmap, 0, 0, 0);
        shared.serverReading = count > 0;
    }
    // A refresh that passed while the frame was made (the intro had to wait for a core) is
    // not asked for: the server would put the frame on the next one, with the frame after it.
    presentPixmap(shared, framePacing ? std::max(*asked, refreshNow() + 1) : 0);
    XFlush(state.display);
    return pollInput();
}

// Before the window closes, the frames already handed over go out (the last of the closing
// sequence among them).
void finishPresenting() {
    if (!presentingPixmaps() || gone() != PresentResult::nothing) {
        return;
    }
    waitForNotification([] {
        return std::none_of(refresh.inFlight.begin(), refresh.inFlight.end(),
                            [](const PendingFrame& slot) { return slot.pending; });
    });
}

}  // namespace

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
