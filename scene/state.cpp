/*
 * Holds the scene's state and frame, and restarts the animation without clearing the pixels.
 */
#include "scene/layout.h"
#include "scene/scene.h"

SceneState sceneState{};
std::array<Pixel, framePixels> frameBuffer{};

void resetScene() {
    // The frame keeps its old text, so its lines are reported for the background to cover.
    releasePage();
    sceneState = SceneState{
        .floorAngle = 0,
        .floorAngleStep = 1,
        .floorZoom = 275,
        .floorZoomDelta = -1,
        .floorOriginU = 0x8000,
        .floorOriginV = 0,
        .wavePhase = 0,
        .trailPhase = 0,
        .boxBaseX = layout::boxBaseX,
        .boxBaseY = -150,
        .trailOffsetX = 820,
        .textOffsetX = -500,
        .pageFrame = 0,
        .pageFirstLine = 0,
        .inkColour = textInk,
        .normalInk = textInk,
        .highlightInk = textHighlight,
    };
}
