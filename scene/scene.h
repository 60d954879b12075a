// Scene: the animation state and everything drawn into the frame buffer each frame (floor,
// background, boxes, square trail, text). Runs headless: it knows of no display or sound.
#pragma once

#include <array>
#include <cstdint>

#include "assets/assets.h"
#include "assets/frame_damage.h"
#include "assets/party_block.h"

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

// The text's inks, from the party's block: normalInk and highlightInk start as these.
inline const Pixel& textInk = partyBlock.ink;
inline const Pixel& textHighlight = partyBlock.highlight;

// Never cleared between frames: rows 180 to 419 keep what earlier frames left at key pixels.
extern std::array<Pixel, framePixels> frameBuffer;

using archive::keyGreen;

// Where frameBuffer may differ from the frame presented last: every drawing step adds what it
// wrote, and the timeline hands the record to the display with the frame and clears it.
extern FrameDamage frameDamage;

// Where a drawing step's pixels lie against the background, which decides what the next
// composeBackground lays again and what the presented frame may have changed.
enum class Layer {
    holes,  // key pixels only (the floor): the picture is untouched
    under,  // under the picture (the boxes): composeBackground covers them again in the same
            // frame, so only the holes show a change
    over,   // over the picture (squares, text, the timeline's pictures): shown as drawn, and
            // the next composeBackground lays the picture there again
    kept,   // over the picture and left there (the page's text): shown as drawn, and laid over
            // again only once settlePage reports it as over
};
// Whether row y of the background may have a hole in columns left to right - 1: false only
// when its holes all lie outside them, or it has none.
bool rowHasHoles(int y, int left, int right);

// Rows top to bottom - 1, columns left to right - 1, cut to the frame. Anything that writes
// frameBuffer outside the drawing steps reports it as Layer::over.
void reportDamage(Layer layer, int top, int bottom, int left, int right);

// Where frameBuffer may have changed since the page's text was last drawn: what frameDamage
// took since then, kept across presentations. drawTextPage draws a line it left in the frame
// again only there, and clears it.
extern FrameDamage changedSinceText;

void resetScene();

void drawFloor(std::uint32_t originU, std::uint32_t originV, std::int32_t zoom, int angle);
void composeBackground();

void drawBox(std::int32_t x, std::int32_t y);
void drawBoxes();
void drawSquare(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
void drawSquareTrail();

// text ends at '$'; '[' and ']' switch the ink, which carries over to later lines and frames.
void drawTextLine(const char* text, int x, int y);
// The same glyphs and inks, each glyph row drawn only within the columns window names for its
// frame row (everywhere without one), reporting nothing; returns the columns from the first
// glyph cell drawn to the end of the last, cut to the frame (empty for a blank line).
ColumnSpan drawTextGlyphs(const char* text, int x, int y, const FrameDamage* window);

using archive::pageLines;
using archive::textSlotBytes;
// The invitation text, from the party's block: textLineCount lines, whole pages of
// pageLines, each ending at '$'.
inline const std::uint16_t& textLineCount = partyBlock.lineCount;
// Each page is shown for this many frames: it slides in, rests and slides out.
inline constexpr int pageFrames = 500;
inline const auto& invitationText = partyBlock.text;

void advancePages();
// Before composeBackground, once advancePages has stepped (withText) or on a frame without
// text: each line of the page the frame holds that this frame draws again alike (the same
// text at the same place, begun with the same inks) stays in the frame; the rest are reported
// as over, so the background is laid over them again.
void settlePage(bool withText);
// Every line of the page the frame holds reported as over and forgotten (resetScene's start).
void releasePage();
// Draws the page's lines: those settlePage left in the frame only where something changed
// the frame since, the others whole, reported as kept.
void drawTextPage();

// Draws one whole frame of the scene and moves the animation on by one step.
void renderSceneFrame(bool withText);
