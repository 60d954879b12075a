// The program's icon as it should be, computed from the title picture: its middle square at
// size x size, each pixel the rounded mean of the square block of the picture it covers.
#pragma once

#include <vector>

#include "assets/assets.h"

// picture is width x height pixels of 0x00RRGGBB, row 0 at the top, and its shorter side a
// multiple of size; so is the result.
std::vector<Pixel> titleIcon(const std::vector<Pixel>& picture, int width, int height, int size);
