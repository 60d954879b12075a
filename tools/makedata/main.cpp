// Makes the intro's data archive from a party folder:
//   makedata [--default-party <folder>] <party folder> <output folder> [<preview folder>]
// reads the folder's settings.txt, font.txt and any of title.png, closing.png, background.png
// and floor.png; paints from the settings each picture the folder does not hold; writes
// <output folder>/data.kvz, byte for byte the same on every run, the warnings it printed in
// <output folder>/data-warnings.txt, and PNG previews. Given the default party's folder, it
// also warns when the party's song still has the default party's title, which module.xm
// would carry into another party's release; the folder's warnings are all kept in one place.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.h"
#include "makedata.h"
#include "platform/platform.h"
#include "scene/layout.h"
#include "tools/makemodule/song.h"
#include "tools/party/files.h"
#include "tools/party/icon.h"
#include "tools/party/settings.h"

namespace {

// Beside data.kvz: the warnings of the pictures it was made from, one line each.
constexpr const char* warningsFile = "data-warnings.txt";

// Far above any real font drawing.
constexpr std::uintmax_t mostFontBytes = 1 << 20;

void writePreview(const std::string& path, const Pixel* pixels, int width, int height) {
    if (!writePng(path.c_str(), pixels, width, height)) {
        throw std::runtime_error("cannot write " + path);
    }
}

// The layout sheet: the frame with where holes may lie, the name plates, the text's lines, and
// where the squares and the boxes go, to draw a party's own pictures over.
void writeLayoutSheet(const std::string& path) {
    using namespace layout;
    std::vector<Pixel> sheet(framePixels, 0xCCE8C4);  // rows where holes may lie
    const auto fill = [&](int left, int top, int right, int bottom, Pixel colour) {
        for (int y = std::max(top, 0); y <= std::min(bottom, frameHeight - 1); ++y) {
            for (int x = std::max(left, 0); x <= std::min(right, frameWidth - 1); ++x) {
                sheet[y * frameWidth + x] = colour;
            }
        }
    };
    const auto outline = [&](int left, int top, int right, int bottom, Pixel colour) {
        fill(left, top, right, top, colour);
        fill(left, bottom, right, bottom, colour);
        fill(left, top, left, bottom, colour);
        fill(right, top, right, bottom, colour);
    };
    // Lettered in the party's font, one 13-pixel cell a character.
    const auto label = [&](std::string_view text, int x, int y, Pixel ink) {
        for (const char c : text) {
            const int cell = archive::glyphCell(c);
            for (int row = 0; cell >= 0 && row < archive::fontHeight; ++row) {
                for (int column = 0; column < archive::glyphWidth; ++column) {
                    if (fontStrip[row * archive::fontWidth + cell * archive::cellWidth + column] !=
                            0 &&
                        x + column < frameWidth) {
                        sheet[(y + row) * frameWidth + x + column] = ink;
                    }
                }
            }
            x += archive::cellWidth;
        }
    };
    const auto rows = [](int first, int last) {
        return std::to_string(first) + "-" + std::to_string(last);
    };
    fill(0, archive::holeFreeTop, frameWidth - 1, archive::holeFreeBottom, 0xF2EEE4);
    label("holes may lie in rows " + rows(0, archive::holeFreeTop - 1), 8, 4, 0x285020);
    label("no holes: rows " + rows(archive::holeFreeTop, archive::holeFreeBottom), 8,
          archive::holeFreeTop + 4, 0x805020);
    label("holes: rows " + rows(archive::holeFreeBottom + 1, frameHeight - 1), 8,
          archive::holeFreeBottom + 4, 0x285020);

    // The boxes, wherever the background has holes.
    const int boxLeft = boxBaseX - boxSwayX;
    const int boxRight = boxBaseX + boxSwayX + boxWidth;
    outline(boxLeft, 0, boxRight, frameHeight - 1, 0x7030A0);
    label("boxes " + rows(boxLeft, boxRight), boxLeft + 4, 150, 0x7030A0);

    // The text's lines, at rest: each row of glyph cells, the last one's two rows higher.
    const int textRight = textRestX + archive::longestLine * archive::cellWidth - 2;
    for (int k = 0; k < archive::pageLines; ++k) {
        const int y = k == archive::pageLines - 1 ? lastLineY : firstLineY + lineSpacing * k;
        fill(textRestX, y, textRight, y + archive::fontHeight - 1,
             k == archive::pageLines - 1 ? 0xF0B890 : 0xF4D4D4);
    }
    outline(textRestX - 1, firstLineY - 1, textRight + 1, lastLineY + archive::fontHeight,
            0xA02020);
    label("text " + rows(textRestX, textRight) + ", 14 lines", textRestX, firstLineY + 1, 0xA02020);
    label("line 14 at row " + std::to_string(lastLineY), textRestX, lastLineY, 0xA02020);

    // The squares' trail at rest.
    const int squaresLeft = trailRestX - trailSwayX;
    const int squaresRight = trailRestX + trailSwayX + 2 * trailSquares;
    const int squaresTop = trailBaseY - trailSwayY;
    const int squaresBottom = trailBaseY + trailSwayY + 2 * trailSquares;
    outline(squaresLeft, squaresTop, squaresRight, squaresBottom, 0x404040);
    label("squares", squaresLeft + 4, squaresBottom - 12, 0x404040);

    // The band of the title picture where the web page letters its "click to start".
    outline(0, startBandTop, frameWidth - 1, frameHeight - 1, 0xA06000);
    label("title: start text " + rows(startBandTop, frameHeight - 1), 8, startBandTop + 8,
          0xA06000);

    // The painted background's name plates.
    for (const makedata::Plate& plate : makedata::namePlates) {
        outline(plate.left, plate.top, plate.right, plate.bottom, 0x2040A0);
    }
    label("party", makedata::namePlates[0].left + 6, makedata::namePlates[0].top + 6, 0x2040A0);
    label("makers", makedata::namePlates[1].left + 6, makedata::namePlates[1].top + 6, 0x2040A0);
    writePreview(path, sheet.data(), frameWidth, frameHeight);
}

// The web page's icon, 32 x 32, made from the title picture as the Windows program's is. Made
// here, with the previews' writer, so the build and the maker page give the same bytes.
void writeIcon(const std::string& path, const std::vector<Pixel>& title) {
    constexpr int iconSize = 32;
    const std::vector<Pixel> icon =
        party::iconPixels(title.data(), frameWidth, frameHeight, iconSize);
    writePreview(path, icon.data(), iconSize, iconSize);
}

// Previews are made from the archive as the intro reads it, so they show what it shows.
void writePreviews(const std::string& archivePath, const std::string& folder,
                   const party::Settings& settings) {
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
        if (source == &titlePicture) {
            writeIcon(folder + "/icon.png", picture);
        }
    }
    writePreview(folder + "/background.png", backgroundImage.data(), frameWidth, frameHeight);
    // The floor steps along stored rows across the screen and along stored columns down it,
    // so both floor previews show the stored texture transposed: as the screen shows it.
    writePreview(folder + "/texture.png", floorTextureTransposed.data(), textureSize, textureSize);

    // The floor seen unturned through the background's key pixels, as a still of the scene.
    for (int y = 0; y < frameHeight; ++y) {
        for (int x = 0; x < frameWidth; ++x) {
            const Pixel back = backgroundImage[y * frameWidth + x];
            const bool keyed = (back >> 8 & 0xFF) == archive::keyGreen;
            picture[y * frameWidth + x] =
                keyed ? floorTextureTransposed[(y % textureSize) * textureSize + x % textureSize]
                      : back;
        }
    }
    writePreview(folder + "/background-over-floor.png", picture.data(), frameWidth, frameHeight);

    // Sample lines on the panel, in the intro's two inks, to judge the font where it is used.
    picture.assign(backgroundImage.begin(), backgroundImage.end());
    const std::string sample[] = {"  " + settings["makers"],
                                  "  [" + settings["party"] + "]",
                                  "  0123456789 #!?-.@/,:_^)'",
                                  "  [abcdefghijklmnopqrstuvwxyz]",
                                  "",
                                  "       press escape to exit"};
    const party::TextInks inks = party::textInks(settings);
    int line = 0;
    for (const std::string& whole : sample) {
        // Cut to the longest line the intro shows, so the sample stays in the frame.
        const std::string text = whole.substr(0, archive::longestLine);
        Pixel ink = inks.ink;
        int pen = 10;
        for (const char c : text) {
            if (c == archive::highlightOn || c == archive::highlightOff) {
                ink = c == archive::highlightOn ? inks.highlight : inks.ink;
                pen += 13;
                continue;
            }
            const int cell = archive::glyphCell(c);
            for (int row = 0; cell >= 0 && row < archive::fontHeight; ++row) {
                for (int column = 0; column < 12; ++column) {
                    if (fontStrip[row * archive::fontWidth + cell * 13 + column] != 0) {
                        picture[(210 + 12 * line + row) * frameWidth + pen + column] = ink;
                    }
                }
            }
            pen += 13;
        }
        ++line;
    }
    writePreview(folder + "/text-sample.png", picture.data(), frameWidth, frameHeight);

    writeLayoutSheet(folder + "/layout.png");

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

// A party picture from its PNG when the folder holds one.
std::optional<makedata::Rgba> partyPicture(const std::filesystem::path& folder, const char* name,
                                           int width, int height, const char* picture) {
    const std::filesystem::path path = folder / name;
    std::error_code code;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, code))) {
        return std::nullopt;
    }
    return makedata::readPng(path.string(), width, height, picture);
}

// The title of the song the folder's music is made from; nothing when the folder has a module
// of its own, or no song whose title can be read (makemodule says why).
std::optional<std::string> songTitle(const std::filesystem::path& folder) {
    std::error_code code;
    if (std::filesystem::exists(std::filesystem::symlink_status(folder / "module.xm", code))) {
        return std::nullopt;
    }
    std::string error;
    const auto text = party::readSource(folder / "song.txt", mostSongBytes, error);
    if (!text) {
        return std::nullopt;
    }
    Song song;
    std::vector<SongProblem> problems;
    parseSong(*text, song, problems);
    return song.title;
}

// A party made from a copy of the default one keeps its song's title unless told otherwise.
std::string defaultSongTitleWarning(const std::filesystem::path& folder,
                                    const party::Settings& settings,
                                    const std::filesystem::path& defaultFolder) {
    std::string error;
    const auto defaultSettings = party::readSettings(defaultFolder / "settings.txt", error);
    if (!defaultSettings) {
        throw std::runtime_error(error);
    }
    const auto title = songTitle(folder);
    const auto defaultTitle = songTitle(defaultFolder);
    if (!title || !defaultTitle || title->empty() || *title != *defaultTitle ||
        settings["party"] == (*defaultSettings)["party"]) {
        return {};
    }
    return (folder / "song.txt").string() + ": the song's title is \"" + party::shown(*title) +
           "\", the default party's, while this party is \"" + settings["party"] +
           "\"; module.xm and so the release carry it: give the song a title of its own";
}

// Each warning as it is printed, kept to be written beside the archive.
void warn(const std::string& warning, std::string& said) {
    if (!warning.empty()) {
        const std::string line = "makedata: warning: " + warning + "\n";
        std::fputs(line.c_str(), stderr);
        said += line;
    }
}

void makeArchive(const std::filesystem::path& folder, const std::string& outputFolder,
                 const char* previewFolder, const char* defaultFolder) {
    using namespace makedata;
    // Warnings of an earlier archive are not this one's; a refused folder leaves none.
    std::error_code ignored;
    std::filesystem::remove(outputFolder + "/" + warningsFile, ignored);
    std::string error;
    const std::string settingsPath = (folder / "settings.txt").string();
    const auto settings = party::readSettings(settingsPath, error);
    if (!settings) {
        throw std::runtime_error(error);
    }
    const std::string fontPath = (folder / "font.txt").string();
    const auto fontText = party::readSource(fontPath, mostFontBytes, error);
    if (!fontText) {
        throw std::runtime_error(error);
    }
    const Font font = parseFont(*fontText, fontPath);
    const Lettering lettering{settingsPath, (*settings)["party"], (*settings)["makers"],
                              (*settings)["with"]};

    // Every picture is read or painted before anything is written.
    const auto title =
        partyPicture(folder, "title.png", frameWidth, frameHeight, "the title picture");
    const auto closing =
        partyPicture(folder, "closing.png", frameWidth, frameHeight, "the closing picture");
    const auto ownBackground =
        partyPicture(folder, "background.png", frameWidth, frameHeight, "the background");
    const auto floor =
        partyPicture(folder, "floor.png", textureSize, textureSize, "the floor texture");
    // Where the previews show each picture as the intro reads it, when they are made.
    const auto preview = [&](const char* name) {
        return previewFolder == nullptr ? std::string() : std::string(previewFolder) + "/" + name;
    };
    std::vector<std::string> warned;
    Indexed background;
    if (ownBackground) {
        background = partyBackground(*ownBackground, (folder / "background.png").string(),
                                     preview("background.png"), warned);
    } else {
        std::vector<bool> key;
        const Image painted = makeBackground(font, lettering, key);
        background = paintedBackground(painted, key);
    }
    Indexed texture;
    if (floor) {
        texture =
            partyTexture(*floor, (folder / "floor.png").string(), preview("texture.png"), warned);
    } else {
        texture = paintedTexture(makeFloorTexture());
    }
    if (defaultFolder != nullptr) {
        warned.push_back(defaultSongTitleWarning(folder, *settings, defaultFolder));
    }
    std::string warnings;
    for (const std::string& warning : warned) {
        warn(warning, warnings);
    }

    // The seven entries in file order.
    std::vector<std::vector<std::uint8_t>> entries;
    entries.push_back(fontStripBytes(font));
    entries.push_back(fillerEntry(archive::opaqueBytes2, 0x0B5E55ED));
    entries.push_back(fillerEntry(archive::opaqueBytes3, 0x00C0FFEE));
    entries.push_back(backgroundEntry(background, {(*settings)["credit"], (*settings)["party"]}));
    entries.push_back(
        picture24Entry(closing ? opaquePicture(*closing) : makeClosingPicture(font, lettering)));
    entries.push_back(
        picture24Entry(title ? opaquePicture(*title) : makeTitlePicture(font, lettering)));
    entries.push_back(textureEntry(texture));
    std::string bytes;
    bytes.reserve(archive::totalBytes);
    for (const auto& entry : entries) {
        bytes.append(entry.begin(), entry.end());
    }

    // The warnings stay with the archive they were said of, so that every later build, which
    // does not make it again, says them again.
    if (!party::writeWhole(outputFolder + "/" + warningsFile, warnings, error)) {
        throw std::runtime_error(error);
    }
    const std::string archivePath = outputFolder + "/data.kvz";
    if (!party::writeWhole(archivePath, bytes, error)) {
        throw std::runtime_error(error);
    }
    if (previewFolder != nullptr) {
        writePreviews(archivePath, previewFolder, *settings);
    }
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    const char* defaultFolder = nullptr;
    if (argc >= 3 && std::string_view(argv[1]) == "--default-party") {
        defaultFolder = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc != 3 && argc != 4) {
        std::fputs(
            "usage: makedata [--default-party <folder>] <party folder> <output folder> "
            "[<preview folder>]\n",
            stderr);
        return 2;
    }
    try {
        makeArchive(argv[1], argv[2], argc == 4 ? argv[3] : nullptr, defaultFolder);
    } catch (const std::bad_alloc&) {
        std::fputs("makedata: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "makedata: %s\n", error.what());
        return 1;
    }
    return 0;
}
