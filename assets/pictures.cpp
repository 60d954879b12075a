#include "assets/assets.h"
#include "assets/entries.h"

std::array<Pixel, framePixels> backgroundImage{};
std::array<Pixel, textureSize * textureSize> floorTexture{};

namespace {

using Palette = std::array<Pixel, 256>;

Pixel rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<Pixel>(red) << 16 | static_cast<Pixel>(green) << 8 | blue;
}

}  // namespace

void preparePictures() {
    // Rows are stored bottom first; the expanded images have row 0 at the top.
    Palette palette{};
    const std::uint8_t* background = archive::backgroundEntry.data();
    // The background's map is blue, green, red ...
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* entry = background + archive::colourMapOffset + 3 * i;
        palette[i] = rgb(entry[2], entry[1], entry[0]);
    }
    for (int y = 0; y < frameHeight; ++y) {
        const std::uint8_t* stored =
            background + archive::indexedPixelOffset + (frameHeight - 1 - y) * frameWidth;
        Pixel* row = backgroundImage.data() + y * frameWidth;
        for (int x = 0; x < frameWidth; ++x) {
            row[x] = palette[stored[x]];
        }
    }

    // ... and the texture's the other way round, red, green, blue.
    const std::uint8_t* texture = archive::textureEntry.data();
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* entry = texture + archive::colourMapOffset + 3 * i;
        palette[i] = rgb(entry[0], entry[1], entry[2]);
    }
    for (int y = 0; y < textureSize; ++y) {
        const std::uint8_t* stored =
            texture + archive::indexedPixelOffset + (textureSize - 1 - y) * textureSize;
        Pixel* row = floorTexture.data() + y * textureSize;
        for (int x = 0; x < textureSize; ++x) {
            row[x] = palette[stored[x]];
        }
    }
}
