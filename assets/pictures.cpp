#include "assets/assets.h"

std::array<Pixel, framePixels> backgroundImage{};
std::array<Pixel, textureSize * textureSize> floorTexture{};

void preparePictures() {}
