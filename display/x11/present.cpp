// The X11 window's Present side, for frames paced by the display's refreshes: the server's
// notifications (frames gone out, pixmaps free again, a refresh reached) come on a queue of
// their own, apart from Xlib's events; they keep the refresh clock (display/refresh_schedule.h)
// and the measure of the display's rate. Where the frames are put into the window, each waits
// here for its refresh; present_pixmaps.cpp hands them over ahead instead.
#include <algorithm>
#include <cstdlib>

#include "display/x11/present.h"
#include "platform/platform.h"

namespace x11 {

RefreshPacing refresh;

namespace {

// The display's rate follows the refreshes' times.
void followRate(const Refresh& seen, std::int64_t frame) {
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
    followRate(seen, slot.frame);
    if (!slot.paced) {
        refresh.lastAsked = std::max(refresh.lastAsked, seen.msc);
        return;
    }
    noteShown(refresh.schedule, slot.frame, slot.asked, seen.msc);
    if (refresh.onRefresh != nullptr) {
        refresh.onRefresh({slot.asked, seen.msc, slot.aheadMicroseconds});
    }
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

}  // namespace

void stopRefreshPacing() {
    if (refresh.notifications != nullptr) {
        xcb_unregister_for_special_event(refresh.connection, refresh.notifications);
    }
    refresh = RefreshPacing{};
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

// The refresh the display is at now is the one before the first frame's.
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
    followRate(*now, 0);
}

// Present tells its times in microseconds of the system's monotonic clock.
std::uint64_t monotonicMicroseconds() {
    return static_cast<std::uint64_t>(monotonicNanoseconds() / 1000);
}

// The refresh the display is at now, counted from the last one the server told.
std::int64_t refreshNow() {
    return currentRefresh(refresh.lastSeen.msc, refresh.lastSeen.microseconds,
                          monotonicMicroseconds(), refresh.rate.periodMicroseconds);
}

// When refresh msc comes, counted from the last one the server told, in microseconds of the
// monotonic clock.
std::uint64_t refreshTime(std::int64_t msc) {
    const double time =
        static_cast<double>(refresh.lastSeen.microseconds) +
        static_cast<double>(msc - refresh.lastSeen.msc) * refresh.rate.periodMicroseconds;
    return time > 0 ? static_cast<std::uint64_t>(time) : 0;
}

// The refresh to ask for the next frame, or nothing when it has none of its own (the next one
// shows its changes). Unpaced frames ask for none: the server shows them at once.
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
    followRate(*shown, frame);
    if (refresh.onRefresh != nullptr) {
        refresh.onRefresh({*due, shown->msc, 0});
    }
    return true;
}

}  // namespace x11
