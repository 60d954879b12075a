// The X11 window's Present pixmaps: where the server has Present (and does not enlarge the
// frame itself), each shared image is, or goes on into, a pixmap that is handed to the server
// ahead of time with the refresh it is due on. The server copies it into the window at that
// refresh whenever this process next runs, and tells when it went out and when the pixmap is
// free again; a frame waits for its image and its pixmap to be free, which paces the frames by
// the display's refreshes.
#include <algorithm>
#include <array>

#include "display/x11/present.h"
#include "platform/platform.h"

namespace x11 {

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

namespace {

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
    shared.presentedFor = asked;
    const auto ahead = static_cast<std::int64_t>(refreshTime(asked)) -
                       static_cast<std::int64_t>(monotonicMicroseconds());
    refresh.inFlight[serial % pendingSlots] = {true,  serial,      refresh.frame,
                                               asked, framePacing, ahead};
    if (framePacing) {
        refresh.lastAsked = asked;
    }
    ++refresh.frame;
}

// A pixmap goes free at its refresh, when the server copies it into the window. Until a little
// after that the frame sleeps by the clock rather than on the connection: the server's events
// then find nobody waiting to be woken, which spares the server a wake-up of this process (a
// processor's interrupt to another) each time it writes, and this process wakes by its own
// timer. A server later than that is waited for on the connection as before.
void sleepUntilFree(const SharedImage& shared) {
    takeNotifications();
    if (!shared.presented || shared.presentedFor <= 0) {
        return;
    }
    const double period = refresh.rate.periodMicroseconds;
    const std::uint64_t now = monotonicMicroseconds();
    const std::uint64_t free =
        refreshTime(shared.presentedFor) + static_cast<std::uint64_t>(period / 8);
    // Never longer than a refresh and a little: a clock that strays is not followed far.
    if (free > now && free - now < static_cast<std::uint64_t>(period * 1.25)) {
        sleepUntil(static_cast<std::int64_t>(free) * 1000);
    }
}

}  // namespace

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
    sleepUntilFree(shared);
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

}  // namespace x11
