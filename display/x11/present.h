// What the X11 window's Present files share: the frames handed to the server with the refresh
// each is due on, and the server's events that tell when each went out. present.cpp holds the
// events and the refresh clock, present_pixmaps.cpp the images' pixmaps handed over ahead.
#pragma once

#include <X11/Xlib-xcb.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <xcb/present.h>

#include <array>
#include <cstdint>
#include <optional>

#include "display/refresh_schedule.h"
#include "display/x11/x11.h"

namespace x11 {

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

extern RefreshPacing refresh;

// present.cpp
// Frames follow the display's refreshes where the server has Present (and the settings allow
// it).
void startRefreshPacing(const DisplaySettings& settings);
void stopRefreshPacing();
bool presentConnectionBroken();
void takeNotifications();
std::uint64_t monotonicMicroseconds();
std::int64_t refreshNow();
std::uint64_t refreshTime(std::int64_t msc);
std::optional<std::int64_t> nextRefresh();
bool paceFrame();

// present_pixmaps.cpp
bool presentingPixmaps();
bool makePresentPixmaps();
void freePresentPixmaps();
PresentResult presentThroughPixmap(const Pixel* frame);
void finishPresenting();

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

}  // namespace x11
