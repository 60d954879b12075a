// The X11 window's enlargement by the server (RENDER): the frame-sized image goes into a pixmap
// of the server's, which the server enlarges into the window, nearest neighbour. Going through
// the images keeps their completion events, which a shared pixmap would not have.
#include "display/x11/x11.h"

namespace x11 {

XRenderPictFormat* serverScalingFormat() {
    int renderEvents = 0;
    int renderErrors = 0;
    if (!XRenderQueryExtension(state.display, &renderEvents, &renderErrors)) {
        return nullptr;
    }
    return XRenderFindVisualFormat(state.display, state.visual);
}

// The server samples frame pixel (x / factor, y / factor) for pixel (x, y) of the enlarged
// area.
void setServerFactor(int factor) {
    XTransform transform{};
    transform.matrix[0][0] = XDoubleToFixed(1.0 / factor);
    transform.matrix[1][1] = XDoubleToFixed(1.0 / factor);
    transform.matrix[2][2] = XDoubleToFixed(1.0);
    XRenderSetPictureTransform(state.display, state.framePicture, &transform);
}

// The frame's pixmap and the two pictures the server enlarges between.
bool makeFramePicture(XRenderPictFormat* format) {
    return withoutErrors([format] {
        state.framePixmap = XCreatePixmap(
            state.display, state.window, static_cast<unsigned>(state.imageWidth),
            static_cast<unsigned>(state.imageHeight), static_cast<unsigned>(state.depth));
        state.framePicture =
            XRenderCreatePicture(state.display, state.framePixmap, format, 0, nullptr);
        state.windowPicture = XRenderCreatePicture(state.display, state.window, format, 0, nullptr);
        XRenderSetPictureFilter(state.display, state.framePicture, FilterNearest, nullptr, 0);
        setServerFactor(state.placement.factor);
        return true;
    });
}

void releaseFramePicture() {
    if (state.framePicture != 0) {
        XRenderFreePicture(state.display, state.framePicture);
    }
    if (state.windowPicture != 0 && !windowDestroyed) {
        XRenderFreePicture(state.display, state.windowPicture);
    }
    if (state.framePixmap != 0) {
        XFreePixmap(state.display, state.framePixmap);
    }
}

}  // namespace x11
