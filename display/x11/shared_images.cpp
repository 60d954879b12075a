// The X11 window's MIT-SHM images: two in the screen's own format, shared with the server,
// filled in turn by the converters where the frames changed, and put into the window (or into
// the server's pixmaps) rectangle by rectangle. An image is filled again only once the server
// has told, by its completion event, that it finished reading it.
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "display/x11/x11.h"

namespace x11 {

namespace {

bool attachSegment(XShmSegmentInfo& shmInfo) {
    return withoutErrors([&shmInfo] { return XShmAttach(state.display, &shmInfo) != 0; });
}

Bool completionOf(Display*, XEvent* event, XPointer image) {
    const auto* shared = reinterpret_cast<const SharedImage*>(image);
    return isCompletion(*event) &&
           reinterpret_cast<const XShmCompletionEvent*>(event)->shmseg == shared->shmInfo.shmseg;
}

}  // namespace

// Makes one shared image of width x height and attaches it on both sides; on failure releases
// what it made.
bool makeSharedImage(SharedImage& shared, int width, int height) {
    shared.image = XShmCreateImage(state.display, state.visual, static_cast<unsigned>(state.depth),
                                   ZPixmap, nullptr, &shared.shmInfo, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height));
    if (shared.image == nullptr) {
        return false;
    }
    // Only this process writes the frames and the server reads them; no other user needs the
    // segment.
    shared.shmInfo.shmid = shmget(IPC_PRIVATE,
                                  static_cast<std::size_t>(shared.image->bytes_per_line) *
                                      static_cast<std::size_t>(shared.image->height),
                                  IPC_CREAT | 0600);
    if (shared.shmInfo.shmid < 0) {
        XDestroyImage(shared.image);
        return false;
    }
    void* address = shmat(shared.shmInfo.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        XDestroyImage(shared.image);
        shmctl(shared.shmInfo.shmid, IPC_RMID, nullptr);
        return false;
    }
    shared.shmInfo.shmaddr = static_cast<char*>(address);
    shared.image->data = shared.shmInfo.shmaddr;
    shared.shmInfo.readOnly = False;
    const bool attached = attachSegment(shared.shmInfo);
    // Both sides hold the segment now (or only this one after a failed attach); marked for
    // removal, it goes with the last detach, so an intro that is killed or crashes leaves none.
    shmctl(shared.shmInfo.shmid, IPC_RMID, nullptr);
    if (!attached) {
        XDestroyImage(shared.image);
        shmdt(shared.shmInfo.shmaddr);
        return false;
    }
    shared.behind.markAll();
    return true;
}

// Detaches and frees the images, the last made first; only this side where the connection
// broke.
void releaseSharedImages(bool serverThere) {
    for (int i = state.attached - 1; i >= 0; --i) {
        SharedImage& shared = state.images[i];
        if (serverThere) {
            XShmDetach(state.display, &shared.shmInfo);
        }
        XDestroyImage(shared.image);
        shmdt(shared.shmInfo.shmaddr);
    }
}

bool isCompletion(const XEvent& event) {
    return event.type == state.completionType;
}

// The server has finished copying the image that this completion names.
void noteCompletion(const XEvent& event) {
    const auto& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    for (SharedImage& shared : state.images) {
        if (shared.shmInfo.shmseg == done.shmseg) {
            shared.serverReading = false;
        }
    }
}

// Waits for the completion event of this image; other events stay queued for the input poll.
// Xlib's own blocking wait would spin for ever on a broken connection, so this one watches the
// socket itself.
void waitUntilServerDone(SharedImage& shared) {
    // A copy into a destroyed window fails and sends no completion.
    while (shared.serverReading && gone() == PresentResult::nothing) {
        XEvent event;
        if (XCheckIfEvent(state.display, &event, completionOf,
                          reinterpret_cast<XPointer>(&shared))) {
            shared.serverReading = false;
            return;
        }
        pollfd socket{ConnectionNumber(state.display), POLLIN, 0};
        poll(&socket, 1, 100);
        XEventsQueued(state.display, QueuedAfterReading);
    }
}

// Only what changed since this image was last filled, two frames ago.
void convertFrame(const Pixel* frame, SharedImage& shared) {
    const int width = state.imageWidth;
    const int stride = shared.image->bytes_per_line;
    auto* data = reinterpret_cast<std::uint8_t*>(shared.image->data);
    if (state.putTarget == PutTarget::scaledConversion) {
        // An enlarged row is widened whole: its span is a small share of the work.
        const int factor = state.placement.factor;
        for (int row = 0; row < state.imageHeight; ++row) {
            if (!shared.behind.rows[row].empty()) {
                convertScaledRow(state.converter, state.bytesPerPixel, factor, frame + row * width,
                                 data + row * factor * stride, stride, width);
            }
        }
    } else {
        convertChangedRows(frame, shared.behind, state.converter, data, stride,
                           state.bytesPerPixel);
    }
    shared.behind.clear();
}

// Puts rectangles of image shared into target with its top left corner at left, top: enlarged
// by the server into picture where it does that.
void putRectangles(const SharedImage& shared, const ChangedRectangles& rectangles, int count,
                   Drawable target, Picture picture, int left, int top) {
    const int factor = state.placement.factor;
    for (int i = 0; i < count; ++i) {
        // The server copies in order, so the last copy's completion says the image is free.
        const ChangedRectangle& r = rectangles[i];
        const bool last = i == count - 1;
        const auto width = static_cast<unsigned>(r.width * factor);
        const auto height = static_cast<unsigned>(r.height * factor);
        if (state.putTarget == PutTarget::serverScaled) {
            XShmPutImage(state.display, state.framePixmap, state.gc, shared.image, r.left, r.top,
                         r.left, r.top, static_cast<unsigned>(r.width),
                         static_cast<unsigned>(r.height), last);
            XRenderComposite(state.display, PictOpSrc, state.framePicture, 0, picture,
                             r.left * factor, r.top * factor, 0, 0, left + r.left * factor,
                             top + r.top * factor, width, height);
        } else {
            XShmPutImage(state.display, target, state.gc, shared.image, r.left * factor,
                         r.top * factor, left + r.left * factor, top + r.top * factor, width,
                         height, last);
        }
    }
}

// Sends what the window does not show yet; false when nothing had changed.
bool putFrame(const SharedImage& shared) {
    ChangedRectangles rectangles;
    const int count = changedRectangles(state.windowBehind, rectangles);
    state.windowBehind.clear();
    putRectangles(shared, rectangles, count, state.window, state.windowPicture,
                  state.placement.left, state.placement.top);
    return count > 0;
}

}  // namespace x11
