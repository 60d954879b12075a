#include "scene/layout.h"
#include "scene/scene.h"

namespace {

constexpr std::int32_t trailRestX = layout::trailRestX;
constexpr std::int32_t trailSlideStep = 5;
constexpr std::uint32_t floorDriftV = 128;  // half a texel a frame

void slideTrailIn(SceneState& s) {
    if (s.trailOffsetX > trailRestX) {
        s.trailOffsetX -= trailSlideStep;
    }
}

}  // namespace

// The floor is drawn with the state the frame began with; everything after it sees the state
// already stepped. The boxes go between floor and background so they show only through the
// background's hole; squares and text lie over everything. The page steps before the
// background is laid, which then knows what of the page the frame keeps.
void renderSceneFrame(bool withText) {
    SceneState& s = sceneState;
    slideTrailIn(s);                                                             // 1
    drawFloor(s.floorOriginU, s.floorOriginV, s.floorZoom, s.floorAngle & 255);  // 2
    s.floorAngle += static_cast<std::uint32_t>(s.floorAngleStep);                // 3
    s.floorOriginV += floorDriftV;                                               // 4
    s.floorZoom += s.floorZoomDelta;                                             // 5
    s.floorZoomDelta = -s.floorZoomDelta;                                        // 6
    ++s.trailPhase;                                                              // 7
    ++s.wavePhase;                                                               // 8
    drawBoxes();                                                                 // 9
    if (withText) {
        advancePages();  // 10
    }
    settlePage(withText);  // 11
    composeBackground();   // 12
    drawSquareTrail();     // 13
    if (withText) {
        drawTextPage();  // 14
    }
}
