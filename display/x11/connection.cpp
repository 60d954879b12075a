// The X11 window's connection to the server and the server's errors: a broken connection and a
// window another client destroyed are reported to the presentations instead of ending the
// process, and the few requests whose failure is expected (an attach the server cannot make)
// are caught around a sync.
#include "display/x11/x11.h"

namespace x11 {

bool displayGone = false;
bool windowDestroyed = false;

namespace {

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

bool requestFailed = false;

int catchRequestError(Display*, XErrorEvent*) {
    requestFailed = true;
    return 0;
}

Bool noEvent(Display*, XEvent*, XPointer) {
    return False;
}

}  // namespace

void watchConnection() {
    displayGone = false;
    windowDestroyed = false;
    previousIoHandler = XSetIOErrorHandler(noteBrokenConnection);
    XSetIOErrorExitHandler(state.display, noteConnectionLost, nullptr);
}

void watchWindowErrors() {
    previousErrorHandler = XSetErrorHandler(noteWindowError);
}

void closeConnection(bool serverThere) {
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
}

XErrorHandler catchRequestErrors() {
    XSync(state.display, False);
    requestFailed = false;
    return XSetErrorHandler(catchRequestError);
}

bool noRequestFailed(XErrorHandler previous) {
    XSync(state.display, False);
    XSetErrorHandler(previous);
    return !requestFailed;
}

Atom atom(const char* name) {
    return XInternAtom(state.display, name, False);
}

PresentResult gone() {
    return displayGone       ? PresentResult::lost
           : windowDestroyed ? PresentResult::windowDestroyed
                             : PresentResult::nothing;
}

// Reads what the server sent into the queues, even while Xlib's own queue holds events (which
// makes XEventsQueued return without reading), so that a broken connection reaches Xlib's
// handlers.
void readConnection() {
    XEvent unused;
    XCheckIfEvent(state.display, &unused, noEvent, nullptr);
}

}  // namespace x11
