// Test support: a second client's view of Present on a window, from its own connection: the
// completion of every presentation and refresh notification the window's owner asked for, in
// order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;
struct xcb_special_event;

class PresentWatcher {
  public:
    // Connects to displayName (":N"); watching() tells whether the server has Present and the
    // watch is set on window.
    PresentWatcher(const std::string& displayName, unsigned long window);
    ~PresentWatcher();
    PresentWatcher(const PresentWatcher&) = delete;
    PresentWatcher& operator=(const PresentWatcher&) = delete;

    bool watching() const { return events_ != nullptr; }

    struct Completion {
        std::uint32_t serial = 0;
        std::uint64_t msc = 0;
        // A pixmap presented, rather than a refresh notification.
        bool presentation = false;
    };
    // The presentations and refresh notifications completed since the last call, waiting on
    // the server's events until at least `atLeast` of them have come; timeoutSeconds is a
    // guard against a hang.
    std::vector<Completion> take(std::size_t atLeast, double timeoutSeconds);
    // Every completion up to a refresh notification of the watcher's own, asked for refreshes
    // refreshes after the one the display is at: all that the owner asked for by then, the
    // watcher's own left out. Waits on the server's answer, not on a clock.
    std::vector<Completion> takeThroughRefreshes(int refreshes);
    // Every completion the server sent before answering a round trip asked now: all there is,
    // once the window's owner has gone.
    std::vector<Completion> takeAll();

  private:
    xcb_connection_t* connection_ = nullptr;
    unsigned long window_ = 0;
    xcb_special_event* events_ = nullptr;
};
