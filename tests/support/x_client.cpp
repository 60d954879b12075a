/*
 * Acts as a second X client beside the program under test: finds its window by title, reads size,
 * hints and pixels, sends keys and close requests, and waits for changes. The waits for a window,
 * a size or pixels use a connection of their own and share one pattern: ask for events first, look
 * at the state, sleep in poll until an event or the deadline, then look again. IgnoringErrors
 * keeps a window that vanishes in between from ending the test. The free functions at the end
 * build and compare pictures in the form windowPixels returns.
 */
#include "tests/support/x_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A channel under mask, moved to the top bits of a byte.
Pixel channelOf(unsigned long value, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    const int bits = __builtin_popcountl(mask);
    // For the mask 0xF800, bits is 5 and the value moves down by 11; a full channel of 31 then
    // becomes 31 << 3 = 248. The low bits stay zero, as keepTop leaves them.
    const unsigned long channel = (value & mask) >> __builtin_ctzl(mask);
    return static_cast<Pixel>(bits <= 8 ? channel << (8 - bits) : channel >> (bits - 8));
}

// What poll waits at most before deadline: for ever when there is no guard (guardSeconds
// below 0).
int millisecondsUntil(Clock::time_point deadline, double guardSeconds) {
    if (guardSeconds < 0) {
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A deadline already past gives 0, so poll looks once without sleeping; a negative number
    // would make it wait for ever.
    return static_cast<int>(std::max<long long>(0, left.count()));
}

// The byte's top bits only, as a channel of that many bits shows it.
Pixel keepTop(Pixel pixel, int shift, int bits) {
    // For 5 bits this is 0xFF << 3 cut to a byte, 0xF8.
    const Pixel keep = (0xFFu << (8 - bits)) & 0xFFu;
    return pixel & (keep << shift);
}

// The intro may close its window between two requests about it, which would end the test in
// Xlib's default error handler. Only the client's own calls run under this: a handler set
// for the whole process would also hide errors of the code under test.
class IgnoringErrors {
  public:
    explicit IgnoringErrors(Display* display) : display_(display) {
        // Errors arrive later than the requests that cause them. This round trip lets those of
        // earlier requests reach the old handler, and the one in the destructor brings in those
        // made meanwhile before the old handler returns. Nested objects have to end in reverse
        // order, as scopes make them.
        XSync(display_, False);
        previous_ = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~IgnoringErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    IgnoringErrors(const IgnoringErrors&) = delete;
    IgnoringErrors& operator=(const IgnoringErrors&) = delete;

  private:
    Display* display_;
    XErrorHandler previous_;
};

}  // namespace

// A failed connection leaves display_ null. The destructor allows for that, but the other methods
// need an open display.
XClient::XClient(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {}

XClient::~XClient() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

int XClient::depth() const {
    return DefaultDepth(display_, DefaultScreen(display_));
}

// The first viewable window titled wanted under parent, looking at children before their own
// children: a window manager puts a frame between the root and the window.
Window XClient::findUnder(unsigned long parent, const std::string& wanted, int levels) const {
    Window root = 0;
    Window parentOfParent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display_, parent, &root, &parentOfParent, &children, &count)) {
        return 0;
    }
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes{};
        // IsViewable also needs every ancestor mapped, so a window that has its title but is not
        // shown yet is passed over. As title gives an empty string for a nameless window, an empty
        // wanted would match one of those.
        if (title(children[i]) == wanted &&
            XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
            found = children[i];
        }
    }
    // Called on the root with levels 3, the search covers children, grandchildren and their
    // children; at levels 1 it goes no deeper.
    for (unsigned i = 0; i < count && found == 0 && levels > 1; ++i) {
        found = findUnder(children[i], wanted, levels - 1);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

unsigned long XClient::findWindow(const std::string& wanted, double timeoutSeconds) const {
    if (timeoutSeconds <= 0) {
        const IgnoringErrors ignoring(display_);
        return findUnder(DefaultRootWindow(display_), wanted, 3);
    }
    return watchForWindow(wanted, -1, timeoutSeconds);
}

unsigned long XClient::waitForWindow(const std::string& wanted, int program) const {
    return watchForWindow(wanted, program, -1);
}

unsigned long XClient::watchForWindow(const std::string& wanted, int program,
                                      double guardSeconds) const {
    // The events selected here stay out of display_'s queue, which holds those for
    // waitForDestruction and topLevelWindowsMade.
    XClient watcher(DisplayString(display_));
    Display* display = watcher.display_;
    if (display == nullptr) {
        return 0;
    }
    // A pidfd becomes readable when its process ends, so one poll can wait for that and for X
    // events. Without a program, ended stays -1, and poll passes over a negative descriptor.
    // Opening fails for a process that has already been reaped, and the search then gives up with
    // 0.
    const int ended = program > 0 ? static_cast<int>(syscall(SYS_pidfd_open, program, 0)) : -1;
    if (program > 0 && ended < 0) {
        return 0;
    }
    const auto deadline = after(guardSeconds);
    // Every window down to the depth findUnder looks at tells when one under it is made,
    // mapped or framed, and when its own name changes.
    const auto watch = [display](Window window) {
        XSelectInput(display, window, SubstructureNotifyMask | PropertyChangeMask);
    };
    // A window is watched before its children are listed: a child made earlier is in the list, and
    // one made later is told of by a CreateNotify.
    const std::function<void(Window, int)> watchUnder = [&](Window parent, int levels) {
        watch(parent);
        Window root = 0;
        Window parentOfParent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (levels > 0 && XQueryTree(display, parent, &root, &parentOfParent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                watchUnder(children[i], levels - 1);
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
    };
    const IgnoringErrors ignoring(display);
    watchUnder(DefaultRootWindow(display), 3);
    XSync(display, False);
    Window found = 0;
    bool over = false;
    while ((found = watcher.findUnder(DefaultRootWindow(display), wanted, 3)) == 0 && !over) {
        // Events that Xlib has already read, for instance during findUnder's round trips, no
        // longer make the socket readable, so poll may sleep only when the queue is empty.
        while (XPending(display) == 0 && !over) {
            pollfd waits[] = {{ConnectionNumber(display), POLLIN, 0}, {ended, POLLIN, 0}};
            over = poll(waits, 2, millisecondsUntil(deadline, guardSeconds)) == 0;
            // A window shown just before the end is still looked for once more.
            over = over || (waits[1].revents & POLLIN) != 0;
        }
        // The whole queue is emptied before the next search, so a burst of events costs one
        // search. A new or reparented window is watched as well, since its name may be set later.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify) {
                watch(event.xcreatewindow.window);
            } else if (event.type == ReparentNotify) {
                watch(event.xreparent.window);
            }
        }
    }
    if (ended >= 0) {
        close(ended);
    }
    return found;
}

std::string XClient::title(unsigned long window) const {
    const IgnoringErrors ignoring(display_);
    char* name = nullptr;
    std::string result;
    if (XFetchName(display_, window, &name) && name != nullptr) {
        result = name;
        XFree(name);
    }
    return result;
}

bool XClient::normalHints(unsigned long window, SizeHints& hints) const {
    const IgnoringErrors ignoring(display_);
    XSizeHints read{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, window, &read, &supplied)) {
        return false;
    }
    // A limit counts only where its bit in flags is set; the other fields hold nothing the window
    // asked for.
    hints = {read.flags, read.min_width, read.min_height, read.max_width, read.max_height};
    return true;
}

XClient::Size XClient::size(unsigned long window) const {
    const IgnoringErrors ignoring(display_);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) {
        return {};
    }
    return {attributes.width, attributes.height};
}

bool XClient::waitForSize(unsigned long window, Size wanted, double timeoutSeconds) const {
    // The window's ConfigureNotify tells of each change of size, to a connection of its own.
    XClient watcher(DisplayString(display_));
    if (watcher.display_ == nullptr) {
        return false;
    }
    {
        const IgnoringErrors ignoring(watcher.display_);
        // The end of this scope makes a round trip, so the selection is in force before size is
        // first read below. A change after that read then arrives as an event.
        XSelectInput(watcher.display_, window, StructureNotifyMask);
    }
    const auto deadline = after(timeoutSeconds);
    while (size(window) != wanted) {
        if (!watcher.waitForEvents(deadline, timeoutSeconds)) {
            return false;
        }
    }
    return true;
}

void XClient::destroyWindow(unsigned long window) const {
    const IgnoringErrors ignoring(display_);
    XDestroyWindow(display_, window);
}

void XClient::watchDestruction(unsigned long window) const {
    const IgnoringErrors ignoring(display_);
    // Has to be called before the window goes, since waitForDestruction looks for the event on
    // this same connection. A call of topLevelWindowsMade in between would empty the queue and
    // lose it.
    XSelectInput(display_, window, StructureNotifyMask);
}

bool XClient::waitForDestruction(unsigned long window, double guardSeconds) const {
    const auto deadline = after(guardSeconds);
    XEvent event;
    while (!XCheckTypedWindowEvent(display_, window, DestroyNotify, &event)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd socket{ConnectionNumber(display_), POLLIN, 0};
        poll(&socket, 1, static_cast<int>(left.count()));
        XEventsQueued(display_, QueuedAfterReading);
    }
    XSync(display_, False);
    return true;
}

bool XClient::pointerHiddenOver(unsigned long window) const {
    const IgnoringErrors ignoring(display_);
    const Size middle = size(window);
    // The server shows the cursor of the window under the pointer, so the pointer goes to the
    // window's middle before the displayed cursor is read.
    XWarpPointer(display_, 0, window, 0, 0, 0, 0, middle.width / 2, middle.height / 2);
    XSync(display_, False);
    XFixesCursorImage* cursor = XFixesGetCursorImage(display_);
    if (cursor == nullptr) {
        return false;
    }
    bool transparent = true;
    for (int i = 0; i < cursor->width * cursor->height; ++i) {
        // Each entry holds ARGB in its low 32 bits, so the shift leaves the alpha; a single pixel
        // that is not fully transparent makes the answer false.
        transparent = transparent && (cursor->pixels[i] >> 24) == 0;
    }
    XFree(cursor);
    return transparent;
}

void XClient::sendKey(unsigned long window, unsigned long keysym, bool shift) const {
    const IgnoringErrors ignoring(display_);
    XEvent event{};
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display_);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode(display_, keysym);
    event.xkey.state = shift ? ShiftMask : 0;
    event.xkey.type = KeyPress;
    // With propagation off, the event reaches just the clients that selected key presses on this
    // very window, and is not passed on to its parents.
    XSendEvent(display_, window, False, KeyPressMask, &event);
    event.xkey.type = KeyRelease;
    XSendEvent(display_, window, False, KeyReleaseMask, &event);
    XSync(display_, False);
}

// Sends the message a window manager sends when the user closes a window, so the owner can shut
// down in its own way; destroyWindow takes the window away without asking.
void XClient::sendCloseRequest(unsigned long window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    // No mask: the event goes to the client that made the window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    XSync(display_, False);
}

std::vector<Pixel> XClient::windowPixels(unsigned long window) const {
    const IgnoringErrors ignoring(display_);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) {
        return {};
    }
    // A window that is not viewable, or that reaches beyond the screen, makes this fail with
    // BadMatch; with that error ignored the image is null and the result empty.
    XImage* image =
        XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    const Visual* visual = attributes.visual;
    std::vector<Pixel> pixels(static_cast<std::size_t>(attributes.width) * attributes.height);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long value = XGetPixel(image, x, y);
            pixels[static_cast<std::size_t>(y) * attributes.width + x] =
                channelOf(value, visual->red_mask) << 16 |
                channelOf(value, visual->green_mask) << 8 | channelOf(value, visual->blue_mask);
        }
    }
    XDestroyImage(image);
    return pixels;
}

bool XClient::waitForPixels(unsigned long window, const std::vector<Pixel>& expected,
                            double timeoutSeconds) const {
    // The server tells of every change to the window's content (DAMAGE), to a connection of
    // its own; the changes seen are taken away before each read, so none after it is missed.
    XClient watcher(DisplayString(display_));
    Display* display = watcher.display_;
    int eventBase = 0;
    int errorBase = 0;
    if (display == nullptr || !XDamageQueryExtension(display, &eventBase, &errorBase)) {
        return false;
    }
    Damage changes = 0;
    {
        const IgnoringErrors ignoring(display);
        // At this level the server reports once, when the damage goes from empty to non-empty, and
        // then stays silent until it is emptied. Without the XDamageSubtract below, later changes
        // would wake nobody.
        changes = XDamageCreate(display, window, XDamageReportNonEmpty);
    }
    const auto deadline = after(timeoutSeconds);
    for (;;) {
        if (windowPixels(window) == expected) {
            return true;
        }
        if (!watcher.waitForEvents(deadline, timeoutSeconds)) {
            return false;
        }
        const IgnoringErrors ignoring(display);
        // The two zeros stand for no region, which clears all the damage. The end of ignoring then
        // makes a round trip, so the clearing is done before the next read of the pixels.
        XDamageSubtract(display, changes, 0, 0);
    }
}

bool XClient::waitForEvents(std::chrono::steady_clock::time_point deadline,
                            double guardSeconds) const {
    while (XPending(display_) == 0) {
        pollfd socket{ConnectionNumber(display_), POLLIN, 0};
        if (poll(&socket, 1, millisecondsUntil(deadline, guardSeconds)) == 0) {
            return false;
        }
        XEventsQueued(display_, QueuedAfterReading);
    }
    // The events are thrown away: they only wake the caller, which has to look at the state again
    // itself. That suits a watcher's connection, not one whose events are read later.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
    }
    return true;
}

void XClient::watchTopLevelWindows() const {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

XClient::Created XClient::topLevelWindowsMade() const {
    // The round trip brings in every event sent up to now. The queue is then emptied, so a second
    // call counts only what came after the first.
    XSync(display_, False);
    Created made;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        made.created += event.type == CreateNotify;
        made.destroyed += event.type == DestroyNotify;
    }
    return made;
}

Pixel narrowToDepth(Pixel pixel, int depth) {
    // Depth 24 keeps 8 bits a channel, 16 keeps 5, 6 and 5, and any other depth 5 each. At depth
    // 16, 0x123456 becomes 0x103450.
    const int redBits = depth == 24 ? 8 : 5;
    const int greenBits = depth == 24 ? 8 : depth == 16 ? 6 : 5;
    const int blueBits = redBits;
    return keepTop(pixel, 16, redBits) | keepTop(pixel, 8, greenBits) | keepTop(pixel, 0, blueBits);
}

std::vector<Pixel> narrowToDepth(const std::vector<Pixel>& frame, int depth) {
    std::vector<Pixel> shown(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) {
        shown[i] = narrowToDepth(frame[i], depth);
    }
    return shown;
}

std::vector<Pixel> pictureOnScreen(const Picture24& picture, int depth) {
    std::vector<Pixel> frame(framePixels);
    for (int y = 0; y < frameHeight; ++y) {
        const std::uint8_t* row = pictureRow(picture, y);
        for (int x = 0; x < frameWidth; ++x) {
            // The picture stores blue first, so red is the third byte.
            const std::uint8_t* bgr = row + x * 3;
            frame[y * frameWidth + x] =
                static_cast<Pixel>(bgr[2]) << 16 | static_cast<Pixel>(bgr[1]) << 8 | bgr[0];
        }
    }
    return narrowToDepth(frame, depth);
}

std::vector<Pixel> scaledAndCentred(const std::vector<Pixel>& frame, int factor, int width,
                                    int height) {
    std::vector<Pixel> image(static_cast<std::size_t>(width) * height, 0);
    // A scaled frame larger than the window starts at 0 and is cut at the right and bottom; a
    // smaller one keeps a margin of zeros. With 5 spare columns, 2 go to the left and 3 to the
    // right.
    const int left = std::max(0, (width - frameWidth * factor) / 2);
    const int top = std::max(0, (height - frameHeight * factor) / 2);
    for (int y = top; y < std::min(height, top + frameHeight * factor); ++y) {
        for (int x = left; x < std::min(width, left + frameWidth * factor); ++x) {
            // The division comes before the multiplication, so it drops the part within a scaled
            // row. With factor 3, the columns left to left + 2 show frame column 0, and left + 3
            // shows column 1.
            image[static_cast<std::size_t>(y) * width + x] =
                frame[(y - top) / factor * frameWidth + (x - left) / factor];
        }
    }
    return image;
}

std::string describeDifference(const std::vector<Pixel>& shown, const std::vector<Pixel>& expected,
                               int width) {
    if (shown.size() != expected.size()) {
        return "read " + std::to_string(shown.size()) + " pixels instead of " +
               std::to_string(expected.size());
    }
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The count goes up only for a pixel that differs, and its old value of 0 marks the first.
        if (shown[i] != expected[i] && differing++ == 0) {
            first = i;
        }
    }
    std::ostringstream text;
    text << differing << " pixels differ";
    if (differing > 0) {
        // The position is written before the switch to hex, so it stays decimal: index 1285 at
        // width 640 is (5, 2).
        text << ", first at (" << first % width << ", " << first / width << "): 0x" << std::hex
             << shown[first] << " instead of 0x" << expected[first];
    }
    return text.str();
}
