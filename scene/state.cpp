#include "scene/scene.h"

SceneState sceneState{};
std::array<Pixel, framePixels> frameBuffer{};

void resetScene() {}
void renderSceneFrame(bool) {}
