// The party's own part of the intro on the maker page: its text, inks and window title are
// room here, as large as the form allows, that the page fills from the tools' preview table
// after the intro is instantiated and before any of its code runs, as a loader lays down a
// program's data. Nothing in this file reads them, so nothing here is folded to the empty
// room they start as.
#include <emscripten/emscripten.h>

#include <cstdint>

#include "assets/archive_format.h"
#include "scene/scene.h"

namespace {

constexpr int mostLines = archive::mostPages * archive::pageLines;
constexpr int titleBytes = 256;

}  // namespace

extern const int textLineCount = 0;
extern const char invitationText[mostLines][textSlotBytes] = {};
extern const Pixel textInk = 0;
extern const Pixel textHighlight = 0;
extern const char windowTitle[titleBytes] = {};

// Where the page lays each part, and how much room there is, in the order the preview table
// holds them (see maker/tools.cpp).
extern "C" EMSCRIPTEN_KEEPALIVE const void* makerPartyRoom(int part) {
    switch (part) {
        case 0:
            return &textLineCount;
        case 1:
            return &textInk;
        case 2:
            return &textHighlight;
        case 3:
            return windowTitle;
        case 4:
            return invitationText;
        default:
            return nullptr;
    }
}
