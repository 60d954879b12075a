// Assets: the pixel format every subsystem shares, the pictures and font read from the data
// archive, and the sine and cosine tables. Nothing here knows of a display or a sound device.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "assets/archive_format.h"

// 0x00RRGGBB; in memory the bytes are blue, green, red and a zero fourth byte.
using Pixel = std::uint32_t;

using archive::frameHeight;
using archive::frameWidth;
using archive::textureSize;
inline constexpr int framePixels = frameWidth * frameHeight;

using Picture24 = std::array<std::uint8_t, archive::picture24Bytes>;

// The archive's entries, held for the whole run. The 24-bit pictures are read in place.
extern std::array<std::uint8_t, archive::fontBytes> fontStrip;
extern Picture24 closingPicture;
extern Picture24 titlePicture;

// Expanded by preparePictures from the colour-mapped entries; row 0 at the top.
extern std::array<Pixel, framePixels> backgroundImage;
extern std::array<Pixel, textureSize * textureSize> floorTexture;

// Runs of alike background pixels, row by row, so the floor steps only over the holes and the
// background lays only its picture, each run in one go. Row y's runs are
// runs[rowStart[y]] up to runs[rowStart[y + 1]]; a row has at most one run of a kind per two
// pixels, so the worst case (alternating pixels) fits.
struct PixelRun {
    std::uint16_t start;
    std::uint16_t count;
};
struct BackgroundRuns {
    std::array<std::uint32_t, frameHeight + 1> rowStart;
    std::array<PixelRun, frameHeight * frameWidth / 2> runs;
};
extern BackgroundRuns backgroundKeyRuns;
extern BackgroundRuns backgroundPictureRuns;

// floorTexture with rows and columns swapped: texel (row, column) of floorTexture is texel
// (column, row) here. A floor row that steps mostly across texture rows reads it instead, so
// neighbouring pixels read neighbouring texels.
extern std::array<Pixel, textureSize * textureSize> floorTextureTransposed;

// The same texture at one byte a texel, when it holds at most 256 colours (the archive's always
// does): indices into floorPalette in both layouts, a quarter of the memory, which the floor's
// plain loop reads. A texture of more colours (one written directly) leaves floorTextureIndexed
// false and every loop reads the pixels.
extern bool floorTextureIndexed;
extern std::array<Pixel, 256> floorPalette;
extern std::array<std::uint8_t, textureSize * textureSize> floorIndices;
extern std::array<std::uint8_t, textureSize * textureSize> floorIndicesTransposed;

// Reads the seven entries of the archive at path. Returns false when the file is missing,
// unreadable, too short or anything but a regular file (a directory, a FIFO, a device), at
// once and without waiting on it; the buffers then hold nothing read from it.
bool loadArchive(const char* path);

// Expands backgroundImage and floorTexture from the archive's colour-mapped entries, and
// derives the runs and the transposed texture from them.
void preparePictures();

// Finds the runs of key and picture pixels of backgroundImage, transposes floorTexture and
// indexes its colours again; call it after writing either, or the frame follows the old
// pictures.
void indexPictures();
// How many times indexPictures has run: a frame laid from older pictures must be laid again.
extern std::uint32_t picturesIndexed;

// Row y (0 at the top) of an upright 24-bit picture: 640 pixels of blue, green, red bytes.
inline const std::uint8_t* pictureRow(const Picture24& picture, int y) {
    return picture.data() + archive::picture24PixelOffset +
           static_cast<std::size_t>(frameHeight - 1 - y) * frameWidth * 3;
}

// Sine and cosine tables indexed by a byte angle (256 steps a turn).
extern std::array<std::int32_t, 256> sin128;
extern std::array<std::int32_t, 256> cos256;
extern std::array<std::int32_t, 256> sinShift256;
extern std::array<std::int32_t, 256> cosShift256;
extern std::array<std::int8_t, 256> sin96;
extern std::array<std::int8_t, 256> sin2x70;

void buildTables();

// Writes an 8-bit RGB PNG, compressed, for people to look at: previews of the made pictures
// and captured frames. Pixels are the shared format, row 0 at the top; each is written as a
// square of scale × scale (1 to 4). Returns false, leaving any earlier file of that name as
// it was, when the file cannot be written. Defined in the assets_png library.
bool writePng(const char* path, const Pixel* pixels, int width, int height, int scale = 1);

// The same picture written whole into a new file beside path, left there for the caller to
// rename over path once everything else has gone well; returns its name, or "" when it
// cannot be written (and then leaves nothing).
std::string writePngBeside(const char* path, const Pixel* pixels, int width, int height,
                           int scale = 1);

// Makes the file a writer fills before renaming it into place: a new file, never one that is
// there already nor the target of a link planted under its name, which a shared folder's
// other users could do. Returns its descriptor, or -1 with errno set.
int createPartFile(const char* part);
