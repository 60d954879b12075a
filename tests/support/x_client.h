// Test support: a second client of a test's X server, which finds the intro's window, reads
// it back and types into it. The header stays free of Xlib, whose macros (None, Bool, Status)
// would break GoogleTest's headers; tests that need more of Xlib include it after GoogleTest.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "assets/assets.h"

struct _XDisplay;

// The window manager's size hints of a window, as far as the tests look at them.
struct SizeHints {
    long flags = 0;
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 0;
    int maxHeight = 0;
};

class XClient {
  public:
    // Connects to displayName (":N"); connected() tells whether that worked.
    explicit XClient(const std::string& displayName);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return display_ != nullptr; }
    _XDisplay* display() const { return display_; }
    // The default depth of the default screen.
    int depth() const;

    // The window titled exactly title once it is viewable, waiting on the server's events as
    // waitForWindow does; 0 when none shows within timeoutSeconds, a guard against a hang
    // (0: only the windows there now). A window manager's frame around it makes no difference.
    unsigned long findWindow(const std::string& title, double timeoutSeconds = 20.0) const;
    // The window titled exactly title once it is viewable, waiting on the server's events (a
    // window made, mapped, framed or renamed) and on program's end rather than on a clock; 0
    // once program has ended without showing one. Its own connection watches, so this one's
    // events stay as they were.
    unsigned long waitForWindow(const std::string& title, int program) const;
    // WM_NAME, or "" when the window has none.
    std::string title(unsigned long window) const;
    // False when the window carries no normal hints.
    bool normalHints(unsigned long window, SizeHints& hints) const;

    // The window's size; 0 × 0 when it is gone.
    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };
    Size size(unsigned long window) const;
    // Waits on the window's changes of size until it has this one; false when it has not once
    // timeoutSeconds have passed, a guard against a hang.
    bool waitForSize(unsigned long window, Size wanted, double timeoutSeconds) const;

    // Destroys the window, as any client may.
    void destroyWindow(unsigned long window) const;
    // Asks for the window's DestroyNotify; before whatever may destroy it.
    void watchDestruction(unsigned long window) const;
    // Waits on the DestroyNotify of a window watchDestruction named, then on one round trip:
    // true once both came. The server frees a closed client's windows in its close-down, with
    // all its other resources (its attachments of shared memory among them), and may write
    // the event to a local client midway, so only the round trip's answer tells that the
    // close-down is over. The guard is for a server that never sends it.
    bool waitForDestruction(unsigned long window, double guardSeconds = 20.0) const;
    // Moves the pointer to the window's middle; true when what it shows there is wholly
    // transparent.
    bool pointerHiddenOver(unsigned long window) const;

    // Sends a press and a release of the key with this keysym, as typed with Shift held when
    // shift is set, to the client that asked for key events on window.
    void sendKey(unsigned long window, unsigned long keysym, bool shift = false) const;
    // Sends what a window manager sends when the window's close button is pressed.
    void sendCloseRequest(unsigned long window) const;

    // The window's pixels as 0x00RRGGBB, each channel's bits at the top of its byte; empty
    // when the window cannot be read.
    std::vector<Pixel> windowPixels(unsigned long window) const;
    // Reads windowPixels again after each change the server makes to the window's content,
    // until it equals expected; false when it does not once timeoutSeconds have passed, a
    // guard against a hang.
    bool waitForPixels(unsigned long window, const std::vector<Pixel>& expected,
                       double timeoutSeconds) const;

    // Starts counting top-level windows created from now on.
    void watchTopLevelWindows() const;
    // Top-level windows created since watchTopLevelWindows, and how many of them were
    // destroyed again; takes every event queued so far.
    struct Created {
        int created = 0;
        int destroyed = 0;
    };
    Created topLevelWindowsMade() const;

  private:
    unsigned long findUnder(unsigned long parent, const std::string& wanted, int levels) const;
    // waitForWindow with a guard (below 0: none) and a program to watch (0 or less: none).
    unsigned long watchForWindow(const std::string& wanted, int program, double guardSeconds) const;
    // Takes every event queued on this connection once at least one has come; false when none
    // came before deadline (never, for a guard below 0).
    bool waitForEvents(std::chrono::steady_clock::time_point deadline, double guardSeconds) const;
    _XDisplay* display_;
};

// What a screen of this depth (24, 16 or 15) shows for a pixel: every channel keeps only its
// top bits (8/8/8, 5/6/5 or 5/5/5), as the display's converters narrow them.
Pixel narrowToDepth(Pixel pixel, int depth);
// A frame as a screen of this depth shows it.
std::vector<Pixel> narrowToDepth(const std::vector<Pixel>& frame, int depth);
// For a failure message: how many pixels differ and the first of them, in an image width
// pixels wide.
std::string describeDifference(const std::vector<Pixel>& shown, const std::vector<Pixel>& expected,
                               int width = frameWidth);
// A frame enlarged factor times, nearest neighbour, in the middle of a black width × height
// image (at its top left when it does not fit).
std::vector<Pixel> scaledAndCentred(const std::vector<Pixel>& frame, int factor, int width,
                                    int height);
// An upright 24-bit picture of the archive as a screen of this depth shows it.
std::vector<Pixel> pictureOnScreen(const Picture24& picture, int depth);
