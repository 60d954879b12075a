// Makes the intro's data archive from the font drawing and the pictures painted here:
//   makedata <font.txt> <output folder> [<preview folder>]
// writes <output folder>/data.kvz, byte for byte the same on every run, and PNG previews.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "assets/assets.h"
#include "makedata.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writePreview(const std::string& path, const Pixel* pixels, int width, int height) {
    if (!writePng(path.c_str(), pixels, width, height)) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Previews are made from the archive as the intro reads it, so they show what it shows.
void writePreviews(const std::string& archivePath, const std::string& folder) {
    if (!loadArchive(archivePath.c_str())) {
        throw std::runtime_error("cannot read back " + archivePath);
    }
    preparePictures();
    std::vector<Pixel> picture(framePixels);
    const std::pair<const Picture24*, const char*> pictures[] = {{&titlePicture, "title.png"},
                                                                 {&closingPicture, "closing.png"}};
    for (const auto& [source, name] : pictures) {
        for (int y = 0; y < frameHeight; ++y) {
            const std::uint8_t* row = pictureRow(*source, y);
            for (int x = 0; x < frameWidth; ++x) {
                picture[y * frameWidth + x] = static_cast<Pixel>(row[3 * x + 2]) << 16 |
                                              static_cast<Pixel>(row[3 * x + 1]) << 8 | row[3 * x];
            }
        }
        writePreview(folder + "/" + name, picture.data(), frameWidth, frameHeight);
    }
    writePreview(folder + "/background.png", backgroundImage.data(), frameWidth, frameHeight);
    writePreview(folder + "/texture.png", floorTexture.data(), textureSize, textureSize);

    // The floor seen unturned through the background's key pixels, as a still of the scene.
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const Pixel back = backgroundImage[y * frameWidth + x];
            const bool keyed = (back >> 8 & 0xFF) == 190;
            picture[y * frameWidth + x] =
                keyed ? floorTexture[(y % textureSize) * textureSize + x % textureSize] : back;
        }
    }
    writePreview(folder + "/background-over-floor.png", picture.data(), frameWidth, frameHeight);

    // Sample lines on the panel, in the intro's two inks, to judge the font where it is used.
    picture.assign(backgroundImage.begin(), backgroundImage.end());
    const char* sample[] = {"  kestrel and flint and zu! invite",
                            "  you to [kvz iv] - the demo party",
                            "  0123456789 #!?-.@/:_^)",
                            "  [abcdefghijklmnopqrstuvwxyz]",
                            "",
                            "       press escape to exit"};
    int line = 0;
    for (const char* text : sample) {
        Pixel ink = 0x000000;
        for (int pen = 10; *text != 0; ++text, pen += 13) {
            if (*text == '[' || *text == ']') {
                ink = *text == '[' ? 0xF51029 : 0x000000;
                continue;
            }
            const int cell = makedata::glyphCell(*text);
            for (int row = 0; cell >= 0 && row < archive::fontHeight; ++row) {
                for (int column = 0; column < 12; ++column) {
                    if (fontStrip[row * archive::fontWidth + cell * 13 + column] != 0) {
                        picture[(210 + 12 * line + row) * frameWidth + pen + column] = ink;
                    }
                }
            }
        }
        ++line;
    }
    writePreview(folder + "/text-sample.png", picture.data(), frameWidth, frameHeight);

    // The strip in two halves of 25 cells, enlarged, the unread 13th columns tinted.
    constexpr int zoom = 4;
    constexpr int halfColumns = 25 * makedata::cellColumns;
    constexpr int previewWidth = halfColumns * zoom;
    constexpr int previewHeight = (2 * archive::fontHeight + 1) * zoom;
    std::vector<Pixel> strip(static_cast<std::size_t>(previewWidth) * previewHeight, 0x000000);
    for (int y = 0; y < previewHeight; ++y) {
        const int half = y / zoom < archive::fontHeight ? 0 : 1;
        const int row = y / zoom - half * (archive::fontHeight + 1);
        for (int x = 0; x < previewWidth; ++x) {
            const int column = half * halfColumns + x / zoom;
            if (row < 0 || column >= archive::fontWidth) {
                continue;
            }
            const bool ink = fontStrip[row * archive::fontWidth + column] != 0;
            const bool cellEdge = column % makedata::cellColumns == 12;
            strip[y * previewWidth + x] = ink ? 0xFFFFFF : (cellEdge ? 0x402030 : 0x101828);
        }
    }
    writePreview(folder + "/font.png", strip.data(), previewWidth, previewHeight);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: makedata <font.txt> <output folder> [<preview folder>]\n", stderr);
        return 2;
    }
    try {
        using namespace makedata;
        const Font font = parseFont(readFile(argv[1]), argv[1]);
        std::vector<bool> key;
        const Image background = makeBackground(font, key);

        // The seven entries in file order.
        std::vector<std::vector<std::uint8_t>> entries;
        entries.push_back(fontStripBytes(font));
        entries.push_back(fillerEntry(archive::opaqueBytes2, 0x0B5E55ED));
        entries.push_back(fillerEntry(archive::opaqueBytes3, 0x00C0FFEE));
        entries.push_back(backgroundEntry(background, key));
        entries.push_back(picture24Entry(makeClosingPicture(font)));
        entries.push_back(picture24Entry(makeTitlePicture(font)));
        entries.push_back(textureEntry(makeFloorTexture()));

        const std::string archivePath = std::string(argv[2]) + "/data.kvz";
        const std::string partPath = archivePath + ".part";
        {
            std::ofstream out(partPath, std::ios::binary | std::ios::trunc);
            for (const auto& entry : entries) {
                out.write(reinterpret_cast<const char*>(entry.data()),
                          static_cast<std::streamsize>(entry.size()));
            }
            if (!out.flush()) {
                throw std::runtime_error("cannot write " + partPath);
            }
        }
        // A build stopped half way never leaves a short archive under the real name.
        if (std::rename(partPath.c_str(), archivePath.c_str()) != 0) {
            throw std::runtime_error("cannot rename " + partPath);
        }
        if (argc == 4) {
            writePreviews(archivePath, argv[3]);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "makedata: %s\n", error.what());
        return 1;
    }
    return 0;
}
