// The party's icons, the web page's and the Windows program's: the title picture's middle
// square at the icon's size, each pixel the mean of the block of the square it covers, rounded
// to the nearest, so the same picture always gives the same icon at every size.
#pragma once

#include <vector>

#include "assets/assets.h"

namespace party {

// picture is width x height pixels, row 0 at the top; so is the icon, size x size.
std::vector<Pixel> iconPixels(const Pixel* picture, int width, int height, int size);

}  // namespace party
