#include <array>

#include "scene/layout.h"
#include "scene/scene.h"

namespace {

constexpr int slideInFrames = 59;
constexpr int slideOutAfter = 440;
constexpr int restX = layout::textRestX;
constexpr int hiddenX = -500;
constexpr int slideStep = 10;

using layout::firstLineY;
using layout::lastLineY;
using layout::lineSpacing;

// The last line sits only 10 rows below the one above it.
int lineY(int k) {
    return k == pageLines - 1 ? lastLineY : firstLineY + lineSpacing * k;
}

// What the frame holds of one line of the page, as drawTextPage last drew it: the inks it began
// with decide every glyph's, so a line drawn again alike writes the same pixels.
struct ShownLine {
    const char* text = nullptr;
    int x = 0;
    Pixel ink = 0;
    Pixel normalInk = 0;
    Pixel highlightInk = 0;
    ColumnSpan drawn{frameWidth, 0};
    // Left in the frame by settlePage for this frame's drawTextPage.
    bool kept = false;

    bool operator==(const ShownLine& other) const {
        return text == other.text && x == other.x && ink == other.ink &&
               normalInk == other.normalInk && highlightInk == other.highlightInk;
    }
};
std::array<ShownLine, pageLines> shownLines;

ShownLine lineAsDrawn(int k, Pixel ink) {
    const SceneState& s = sceneState;
    ShownLine line;
    line.text = invitationText[s.pageFirstLine + k];
    line.x = s.textOffsetX;
    line.ink = ink;
    line.normalInk = s.normalInk;
    line.highlightInk = s.highlightInk;
    return line;
}

// The ink after text, begun in ink, as drawing it leaves sceneState.inkColour.
Pixel inkAfter(const char* text, Pixel ink) {
    for (const char* c = text; *c != archive::lineEnd; ++c) {
        if (*c == archive::highlightOn) {
            ink = sceneState.highlightInk;
        } else if (*c == archive::highlightOff) {
            ink = sceneState.normalInk;
        }
    }
    return ink;
}

void release(ShownLine& line, int k) {
    if (!line.drawn.empty()) {
        reportDamage(Layer::over, lineY(k), lineY(k) + archive::fontHeight, line.drawn.left,
                     line.drawn.right);
    }
    line = ShownLine{};
}

}  // namespace

void advancePages() {
    SceneState& s = sceneState;
    if (++s.pageFrame == pageFrames) {
        s.pageFirstLine += pageLines;
        s.pageFrame = 0;
    }
    // After the last page comes the first.
    if (s.pageFirstLine > textLineCount - pageLines) {
        s.pageFirstLine = 0;
    }
    // A new page starts sliding in on the very frame it turns.
    if (s.pageFrame <= slideInFrames && s.textOffsetX < restX) {
        s.textOffsetX += slideStep;
    }
    if (s.pageFrame > slideOutAfter && s.textOffsetX > hiddenX) {
        s.textOffsetX -= slideStep;
    }
}

void settlePage(bool withText) {
    Pixel ink = sceneState.inkColour;
    for (int k = 0; k < pageLines; ++k) {
        ShownLine& shown = shownLines[k];
        if (withText) {
            const ShownLine next = lineAsDrawn(k, ink);
            ink = inkAfter(next.text, ink);
            if (shown == next) {
                shown.kept = true;
                continue;
            }
        }
        release(shown, k);
    }
}

void releasePage() {
    for (int k = 0; k < pageLines; ++k) {
        release(shownLines[k], k);
    }
}

void drawTextPage() {
    for (int k = 0; k < pageLines; ++k) {
        ShownLine& shown = shownLines[k];
        const int y = lineY(k);
        const char* text = invitationText[sceneState.pageFirstLine + k];
        if (shown.kept) {
            drawTextGlyphs(text, sceneState.textOffsetX, y, &changedSinceText);
            shown.kept = false;
            continue;
        }
        ShownLine drawn = lineAsDrawn(k, sceneState.inkColour);
        drawn.drawn = drawTextGlyphs(text, sceneState.textOffsetX, y, nullptr);
        reportDamage(Layer::kept, y, y + archive::fontHeight, drawn.drawn.left, drawn.drawn.right);
        shown = drawn;
    }
    changedSinceText.clear();
}
