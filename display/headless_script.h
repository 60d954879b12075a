// The headless presentation's script: where its input poll sees Escape, and where its frames go.
#pragma once

#include <functional>

#include "assets/assets.h"

struct HeadlessScript {
    // Whether the input poll after presentation number index sees an Escape press.
    std::function<bool(long index)> escapeAt;
    // Called with every presented frame, numbered from 0; returning false makes that
    // presentation report a close request, which ends the run.
    std::function<bool(long index, const Pixel* frame)> onFrame;
};

// Also starts the numbering again from 0.
void setHeadlessScript(HeadlessScript script);
