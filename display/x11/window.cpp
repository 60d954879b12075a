// The X11 window itself: made, named and mapped (full screen through the window manager, or
// at a fixed size), its real size followed, and its input taken.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>

#include "display/x11/x11.h"

namespace x11 {

namespace {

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

}  // namespace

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

namespace {

// What one event asks of the presentation; the window's size and exposure are followed here.
PresentResult takeEvent(XEvent& event) {
    if (isCompletion(event)) {
        noteCompletion(event);
        return PresentResult::nothing;
    }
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
        // However many come, the next frame is sent whole once.
        state.windowBehind.markAll();
        return PresentResult::nothing;
    }
    // The first keysym: Escape counts with Shift or any other modifier held.
    if (event.type == KeyPress && XLookupKeysym(&event.xkey, 0) == XK_Escape) {
        return PresentResult::escape;
    }
    return PresentResult::nothing;
}

// A frame's share of a flood that never stops: a client sending without end cannot hold the
// frames up, while any queue a client can fill in a frame's time is taken whole.
constexpr int mostEventsAFrame = 1 << 16;

}  // namespace

// Takes every event queued, so that Escape and the close button act at this frame whatever
// else came before them; what the timeline acts on is told once, the most urgent first (the
// connection or the window gone, then a close request, then Escape). A queue longer than the
// connection holds reaches it in parts as it is read: the server's answer to a sync comes after
// all it still held, so a frame that took input asks for one, and takes what came before it.
PresentResult pollInput() {
    PresentResult seen = PresentResult::nothing;
    int taken = 0;
    for (;;) {
        bool input = false;
        for (; taken < mostEventsAFrame && XPending(state.display) > 0; ++taken) {
            XEvent event;
            XNextEvent(state.display, &event);
            // The images' completions come nearly every frame: they ask for no sync.
            input = input || !isCompletion(event);
            seen = moreUrgent(seen, takeEvent(event));
        }
        if (!input || taken >= mostEventsAFrame || gone() != PresentResult::nothing) {
            break;
        }
        XSync(state.display, False);
    }
    return moreUrgent(seen, gone());
}

}  // namespace x11
