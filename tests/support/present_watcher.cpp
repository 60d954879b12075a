/*
 * Collects the Present completion events of one window over an X connection of its own, in a
 * special event queue that xcb keeps apart from ordinary events. The constructor sets the queue
 * up; where that fails, events_ stays null and the three take methods return empty lists. These
 * methods drain the same queue, so a completion handed out by one call is not seen by the next.
 * They differ in what ends them: a count or a time-out, the answer to a notification of the
 * watcher's own, or a single round trip.
 */
#include "tests/support/present_watcher.h"

#include <poll.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

PresentWatcher::PresentWatcher(const std::string& displayName, unsigned long window)
    : window_(window) {
    connection_ = xcb_connect(displayName.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the destructor can disconnect in either
    // case.
    if (xcb_connection_has_error(connection_)) {
        return;
    }
    const xcb_query_extension_reply_t* present =
        xcb_get_extension_data(connection_, &xcb_present_id);
    if (present == nullptr || !present->present) {
        return;
    }
    const std::uint32_t eventId = xcb_generate_id(connection_);
    xcb_present_select_input(connection_, eventId, static_cast<xcb_window_t>(window),
                             XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY);
    events_ = xcb_register_for_special_xge(connection_, &xcb_present_id, eventId, nullptr);
    // The server answers requests in order, so once this reply is here the selection above is in
    // force and later presentations are reported.
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

PresentWatcher::~PresentWatcher() {
    if (events_ != nullptr) {
        xcb_unregister_for_special_event(connection_, events_);
    }
    xcb_disconnect(connection_);
}

std::vector<PresentWatcher::Completion> PresentWatcher::take(std::size_t atLeast,
                                                             double timeoutSeconds) {
    std::vector<Completion> completions;
    if (events_ == nullptr) {
        return completions;
    }
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_special_event(connection_, events_)) {
            const auto* complete =
                reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
            if (complete->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
                completions.push_back({complete->serial, complete->msc,
                                       complete->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP});
            }
            free(event);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // The count is tested after the whole queue is drained, so more than atLeast may come
        // back; with atLeast 0 the call returns after one drain, without waiting.
        if (completions.size() >= atLeast || left.count() <= 0) {
            return completions;
        }
        // Woken by the server's next event; the time-out is a guard against a hang.
        pollfd socket{xcb_get_file_descriptor(connection_), POLLIN, 0};
        poll(&socket, 1, static_cast<int>(left.count()));
        // A round trip reads whatever arrived into the queues.
        free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
}

std::vector<PresentWatcher::Completion> PresentWatcher::takeThroughRefreshes(int refreshes) {
    std::vector<Completion> completions;
    if (events_ == nullptr) {
        return completions;
    }
    // Serials far above any the owner counts to.
    constexpr std::uint32_t nowSerial = 0xFFFFFF00u;
    constexpr std::uint32_t laterSerial = 0xFFFFFF01u;
    // Target 0 has passed: the server answers at once with the refresh it is at.
    xcb_present_notify_msc(connection_, static_cast<xcb_window_t>(window_), nowSerial, 0, 0, 0);
    xcb_flush(connection_);
    // A null event, as after a broken connection, ends the loop too, with what was collected so
    // far.
    while (xcb_generic_event_t* event = xcb_wait_for_special_event(connection_, events_)) {
        const auto* complete = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
        const bool ours = complete->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY &&
                          complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC &&
                          (complete->serial == nowSerial || complete->serial == laterSerial);
        // Copied out because the event is freed before they are used below.
        const std::uint32_t serial = complete->serial;
        const std::uint64_t msc = complete->msc;
        if (complete->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY && !ours) {
            completions.push_back(
                {serial, msc, complete->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP});
        }
        free(event);
        if (ours && serial == laterSerial) {
            break;
        }
        // The first answer tells the current refresh, and the second request counts from it: at
        // msc 1000 with refreshes 3, it asks for 1003, and the answer to that ends the loop.
        if (ours) {
            xcb_present_notify_msc(connection_, static_cast<xcb_window_t>(window_), laterSerial,
                                   msc + static_cast<std::uint64_t>(refreshes), 0, 0);
            xcb_flush(connection_);
        }
    }
    return completions;
}

std::vector<PresentWatcher::Completion> PresentWatcher::takeAll() {
    std::vector<Completion> completions;
    if (events_ == nullptr) {
        return completions;
    }
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_special_event(connection_, events_)) {
        const auto* complete = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
        if (complete->event_type == XCB_PRESENT_EVENT_COMPLETE_NOTIFY) {
            completions.push_back({complete->serial, complete->msc,
                                   complete->kind == XCB_PRESENT_COMPLETE_KIND_PIXMAP});
        }
        free(event);
    }
    return completions;
}
