// Scene: the animation state and everything drawn into the frame buffer each frame (floor,
// background, boxes, square trail, text). Runs headless: it knows of no display or sound.
#pragma once

#include <array>
#include <cstdint>

#include "assets/assets.h"

struct SceneState {
    std::uint32_t floorAngle;
    std::int32_t floorAngleStep;
    std::int32_t floorZoom;
    std::int32_t floorZoomDelta;
    std::uint32_t floorOriginU;  // 8.8 fixed point, texel row
    std::uint32_t floorOriginV;  // 8.8 fixed point, texel column
    std::uint8_t wavePhase;
    std::uint8_t trailPhase;
    std::int32_t boxBaseX;
    std::int32_t boxBaseY;
    std::int32_t trailOffsetX;
    std::int32_t textOffsetX;
    std::int32_t pageFrame;
    std::int32_t pageFirstLine;
    Pixel inkColour;
    Pixel normalInk;
    Pixel highlightInk;
};

extern SceneState sceneState;

// Never cleared between frames: rows 180 to 419 keep what earlier frames left at key pixels.
extern std::array<Pixel, framePixels> frameBuffer;

using archive::keyGreen;

void resetScene();

void drawFloor(std::uint32_t originU, std::uint32_t originV, std::int32_t zoom, int angle);
void composeBackground();

void drawBox(std::int32_t x, std::int32_t y);
void drawBoxes();
void drawSquare(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
void drawSquareTrail();

// text ends at '$'; '[' and ']' switch the ink, which carries over to later lines and frames.
void drawTextLine(const char* text, int x, int y);

using archive::pageLines;
using archive::textSlotBytes;
// The invitation text, made at build time from the party's text: textLineCount lines, whole
// pages of pageLines, each ending at '$'.
extern const int textLineCount;
extern const char invitationText[][textSlotBytes];

void advancePages();
void drawTextPage();

// Draws one whole frame of the scene and moves the animation on by one step.
void renderSceneFrame(bool withText);
