// The contact sheet on the maker page: the capture's own sheet (app/contact_sheet), made by the
// preview's intro from the party laid into it, so its pages are the edited party's. The page
// presents its frames a slice at a time, so that it stays live while the sheet is made, and
// takes the picture written as the capture writes it.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/contact_sheet.h"
#include "app/timeline.h"
#include "display/web_display.h"
#include "scene/scene.h"

extern "C" void webStartTimeline();

namespace {

std::vector<long> sheetFrames;
// The Escape that closes the intro after the last page, as the capture presses it.
long sheetEscape = 0;
long presented = 0;
std::optional<ContactSheet> sheet;

}  // namespace

extern "C" {

// The timeline from its start and an empty sheet; how many frames it presents until the sheet
// is whole.
EMSCRIPTEN_KEEPALIVE long makerSheetBegin() {
    sheetFrames = contactSheetFrames(sheetEscape);
    sheet.emplace(sheetFrames);
    presented = 0;
    webStartTimeline();
    return sheetFrames.back() + 1;
}

// Presents up to count more frames, each one the sheet shows placed in its cell as the capture
// places it; the frames presented so far, or -1 when the intro ended before the sheet was whole.
EMSCRIPTEN_KEEPALIVE long makerSheetStep(long count) {
    for (; count > 0 && presented <= sheetFrames.back(); --count) {
        // The Escape the capture's poll sees after that presentation, as the page's presses are.
        if (presented == sheetEscape) {
            queueEscape();
        }
        if (stepTimeline()) {
            return -1;
        }
        sheet->place(presented, frameBuffer.data());
        ++presented;
    }
    return presented;
}

// The whole sheet written as the capture writes it: the file's name, or none when the sheet is
// not whole or could not be written.
EMSCRIPTEN_KEEPALIVE const char* makerSheetWrite() {
    static constexpr const char* path = "/contact-sheet.png";
    if (!sheet || presented <= sheetFrames.back()) {
        return nullptr;
    }
    const std::string part = sheet->writeBeside(path, 1);
    if (part.empty()) {
        return nullptr;
    }
    if (std::rename(part.c_str(), path) != 0) {
        std::remove(part.c_str());
        return nullptr;
    }
    return path;
}

}  // extern "C"
