/*
 * Turns the two colour-mapped archive entries into full-colour images, then derives lookup data
 * from those images. preparePictures needs the entries already loaded; it expands both and ends by
 * calling indexPictures, which reads only the expanded images and so can be run again whenever
 * they change. All results go into the globals below. The palette and index arrays describe the
 * whole texture only while floorTextureIndexed is true.
 */
#include "assets/assets.h"
#include "assets/entries.h"

std::array<Pixel, framePixels> backgroundImage{};
std::array<Pixel, textureSize * textureSize> floorTexture{};
BackgroundRuns backgroundKeyRuns{};
BackgroundRuns backgroundPictureRuns{};
std::array<Pixel, textureSize * textureSize> floorTextureTransposed{};
bool floorTextureIndexed = false;
alignas(64) std::array<Pixel, 256> floorPalette{};
alignas(64) std::array<std::uint8_t, textureSize * textureSize> floorIndices{};
alignas(64) std::array<std::uint8_t, textureSize * textureSize> floorIndicesTransposed{};
std::uint32_t picturesIndexed = 0;

namespace {

using Palette = std::array<Pixel, 256>;

Pixel rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<Pixel>(red) << 16 | static_cast<Pixel>(green) << 8 | blue;
}

// Rows are stored bottom first; the expanded images have row 0 at the top.
void expandIndexed(const std::uint8_t* entry, const Palette& palette, int width, int height,
                   Pixel* image) {
    for (int y = 0; y < height; ++y) {
        // The last stored row becomes row 0: with a height of 4, y = 0 reads stored row 3 and y =
        // 3 reads stored row 0.
        const std::uint8_t* stored = entry + archive::indexedPixelOffset + (height - 1 - y) * width;
        Pixel* row = image + y * width;
        for (int x = 0; x < width; ++x) {
            row[x] = palette[stored[x]];
        }
    }
}

// Gives each of floorTexture's colours an index into floorPalette, in the order they first
// appear, through a table of twice as many slots as colours; false at the 257th colour.
bool indexTextureColours() {
    constexpr int slotBits = 9;
    constexpr std::uint32_t slotMask = (1u << slotBits) - 1;
    std::array<Pixel, 1 << slotBits> colours{};
    std::array<std::uint16_t, 1 << slotBits> indexPlusOne{};  // 0: an empty slot
    int found = 0;
    for (int i = 0; i < textureSize * textureSize; ++i) {
        const Pixel texel = floorTexture[i];
        // The top nine bits of the wrapped 32-bit product choose the slot: texel 1 gives
        // 0x9E3779B1 >> 23 = 316.
        std::uint32_t slot = (texel * 0x9E3779B1u) >> (32 - slotBits);
        // Linear probing, wrapping at slot 511. It must end, because at most 256 of the 512 slots
        // are ever filled.
        while (indexPlusOne[slot] != 0 && colours[slot] != texel) {
            slot = (slot + 1) & slotMask;
        }
        if (indexPlusOne[slot] == 0) {
            // Tested only for a new colour, so exactly 256 colours still succeed. On failure
            // floorPalette and floorIndices stay partly rewritten.
            if (found == 256) {
                return false;
            }
            colours[slot] = texel;
            floorPalette[found] = texel;
            // Stored one higher than the index, so the last index, 255, is held as 256 and needs
            // more than a byte.
            indexPlusOne[slot] = static_cast<std::uint16_t>(++found);
        }
        floorIndices[i] = static_cast<std::uint8_t>(indexPlusOne[slot] - 1);
    }
    return true;
}

}  // namespace

void preparePictures() {
    Palette palette{};
    // The background's map is blue, green, red ...
    const std::uint8_t* background = archive::backgroundEntry.data();
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* entry = background + archive::colourMapOffset + 3 * i;
        palette[i] = rgb(entry[2], entry[1], entry[0]);
    }
    expandIndexed(background, palette, frameWidth, frameHeight, backgroundImage.data());

    // ... and the texture's the other way round, red, green, blue.
    const std::uint8_t* texture = archive::textureEntry.data();
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* entry = texture + archive::colourMapOffset + 3 * i;
        palette[i] = rgb(entry[0], entry[1], entry[2]);
    }
    expandIndexed(texture, palette, textureSize, textureSize, floorTexture.data());
    indexPictures();
}

void indexPictures() {
    ++picturesIndexed;
    std::uint32_t keyRuns = 0;
    std::uint32_t pictureRuns = 0;
    for (int y = 0; y < frameHeight; ++y) {
        // Row y's runs are those from rowStart[y] up to, but not including, rowStart[y + 1]; equal
        // values mean the row has none of that kind.
        backgroundKeyRuns.rowStart[y] = keyRuns;
        backgroundPictureRuns.rowStart[y] = pictureRuns;
        const Pixel* row = backgroundImage.data() + y * frameWidth;
        int x = 0;
        while (x < frameWidth) {
            // Green alone decides; red and blue are ignored.
            const bool key = (row[x] >> 8 & 0xFF) == archive::keyGreen;
            int end = x + 1;
            while (end < frameWidth && ((row[end] >> 8 & 0xFF) == archive::keyGreen) == key) {
                ++end;
            }
            BackgroundRuns& runs = key ? backgroundKeyRuns : backgroundPictureRuns;
            std::uint32_t& count = key ? keyRuns : pictureRuns;
            // A row of 5 key pixels, 3 picture pixels and then key to the edge gives key runs {0,
            // 5} and {8, frameWidth - 8} and picture run {5, 3}.
            runs.runs[count++] = {static_cast<std::uint16_t>(x),
                                  static_cast<std::uint16_t>(end - x)};
            x = end;
        }
    }
    // Closes the last row, so that rowStart[y + 1] also works there and holds the total.
    backgroundKeyRuns.rowStart[frameHeight] = keyRuns;
    backgroundPictureRuns.rowStart[frameHeight] = pictureRuns;

    for (int row = 0; row < textureSize; ++row) {
        for (int column = 0; column < textureSize; ++column) {
            // Texels one below another in floorTexture become neighbours in memory here.
            floorTextureTransposed[column * textureSize + row] =
                floorTexture[row * textureSize + column];
        }
    }

    floorTextureIndexed = indexTextureColours();
    // When there are too many colours, floorIndicesTransposed keeps whatever it held before.
    if (floorTextureIndexed) {
        for (int row = 0; row < textureSize; ++row) {
            for (int column = 0; column < textureSize; ++column) {
                floorIndicesTransposed[column * textureSize + row] =
                    floorIndices[row * textureSize + column];
            }
        }
    }
}
