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

void drawTextPage() {
    for (int k = 0; k < pageLines; ++k) {
        // The last line sits only 10 rows below the one above it.
        const int y = k == pageLines - 1 ? lastLineY : firstLineY + lineSpacing * k;
        drawTextLine(invitationText[sceneState.pageFirstLine + k], sceneState.textOffsetX, y);
    }
}
