// Buffers of the scene set up directly by a test: no archive is read.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "scene/scene.h"

using Frame = std::vector<Pixel>;

inline Frame snapshot() {
    return Frame(frameBuffer.begin(), frameBuffer.end());
}

inline Pixel& framePixel(int x, int y) {
    return frameBuffer[y * frameWidth + x];
}

// Written behind the drawing steps, so reported as drawn over everything: the next frame
// lays the whole background again.
inline void fillFrame(Pixel p) {
    frameBuffer.fill(p);
    reportDamage(Layer::over, 0, frameHeight, 0, frameWidth);
}

inline void loadFrame(const Frame& frame) {
    std::copy(frame.begin(), frame.end(), frameBuffer.begin());
    reportDamage(Layer::over, 0, frameHeight, 0, frameWidth);
}

// An inclusive rectangle of frame pixels.
struct Rect {
    int left, top, right, bottom;
};

inline void paint(Frame& frame, const Rect& r, Pixel colour) {
    for (int y = r.top; y <= r.bottom; ++y) {
        for (int x = r.left; x <= r.right; ++x) {
            frame[y * frameWidth + x] = colour;
        }
    }
}

// The first differing pixel as "(x, y)", or "" when the frames agree.
inline std::string firstDifference(const Frame& actual, const Frame& expected) {
    for (int i = 0; i < framePixels; ++i) {
        if (actual[i] != expected[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "(%d, %d): 0x%08X, expected 0x%08X", i % frameWidth,
                          i / frameWidth, actual[i], expected[i]);
            return text;
        }
    }
    return "";
}
