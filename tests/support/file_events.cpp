/*
 * Turns inotify events into a wait for a condition. The constructor sets the watches, take()
 * empties the kernel's queue into seen_ and follows new folders, and waitUntil() sleeps in poll on
 * that queue and on the program's pidfd, asking the condition again after each wake. The other two
 * waits are built on it.
 */
#include "tests/support/file_events.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr std::uint32_t watched =
    IN_CREATE | IN_MODIFY | IN_CLOSE | IN_MOVED_TO | IN_ATTRIB | IN_OPEN;

}  // namespace

FileEvents::FileEvents(const std::vector<std::string>& paths)
    : watch_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const std::string& path : paths) {
        watching_[inotify_add_watch(watch_, path.c_str(), watched)] = path;
    }
}

FileEvents::~FileEvents() {
    if (watch_ >= 0) {
        close(watch_);
    }
}

// Reads every event queued, watching each folder made as it comes.
void FileEvents::take() {
    // The buffer is read as inotify_event records, so it needs their alignment.
    alignas(inotify_event) char events[4096];
    for (ssize_t got = 0; (got = read(watch_, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // Bits are only ever added, so waitForEvent also sees an event that came before it was
            // called.
            seen_ |= event->mask;
            if ((event->mask & IN_CREATE) != 0 && (event->mask & IN_ISDIR) != 0) {
                const std::string made = watching_[event->wd] + "/" + event->name;
                watching_[inotify_add_watch(watch_, made.c_str(), watched)] = made;
            }
            // Records vary in size: len counts the name's bytes with their padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

bool FileEvents::waitUntil(pid_t program, const std::function<bool()>& done, double guardSeconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(guardSeconds));
    // A child that has ended but is not yet reaped still has one; a reaped one has ended.
    const int ended = program > 0 ? static_cast<int>(syscall(SYS_pidfd_open, program, 0)) : -1;
    // No pidfd for a given program counts as its end; done() is still asked once before giving up.
    bool over = program > 0 && ended < 0;
    take();
    bool reached = false;
    // The queue is emptied before done() is asked, so a change arriving after the question stays
    // queued and makes poll return at once.
    while (!(reached = done())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (over || left.count() <= 0) {
            break;
        }
        // poll skips a negative descriptor and leaves its revents 0, so without a program only
        // file events or the deadline wake it.
        pollfd waits[] = {{watch_, POLLIN, 0}, {ended, POLLIN, 0}};
        poll(waits, 2, static_cast<int>(left.count()));
        take();
        // The program's last changes are looked at once more.
        over = (waits[1].revents & POLLIN) != 0;
    }
    if (ended >= 0) {
        close(ended);
    }
    return reached;
}

bool FileEvents::waitForEvent(std::uint32_t events, pid_t program, double guardSeconds) {
    return waitUntil(
        program, [&] { return (seen_ & events) != 0; }, guardSeconds);
}

bool waitOnFiles(const std::vector<std::string>& paths, pid_t program,
                 const std::function<bool()>& done, double guardSeconds) {
    FileEvents events(paths);
    return events.waitUntil(program, done, guardSeconds);
}
