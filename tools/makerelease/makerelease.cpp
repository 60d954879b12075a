// Writes the release's texts from the party's settings and what its folder holds beside them
// (its own pictures, module and release.txt):
//   makerelease SETTINGS FOLDER   writes FOLDER/<party>.nfo and FOLDER/file_id.diz (the .nfo
//                                 tells how to start invitation.exe when FOLDER holds it)
//   makerelease --stem SETTINGS   prints the party's name as file names carry it
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "tools/makerelease/texts.h"
#include "tools/party/files.h"
#include "tools/party/settings.h"

namespace {

// Through the tools' own writer: a new file renamed into place, never one reached through
// a link planted under either name.
bool write(const std::string& path, const std::string& text) {
    std::string error;
    if (!party::writeWhole(path, text, error)) {
        std::fprintf(stderr, "makerelease: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    if (argc != 3) {
        std::fputs("usage: makerelease SETTINGS FOLDER | makerelease --stem SETTINGS\n", stderr);
        return 2;
    }
    const bool stemOnly = std::string_view(argv[1]) == "--stem";
    std::string error;
    const auto party = release::readFolder(stemOnly ? argv[2] : argv[1], error);
    if (!party) {
        std::fprintf(stderr, "makerelease: %s\n", error.c_str());
        return 1;
    }
    const std::string stem = party::fileStem(party->settings["party"]);
    if (stemOnly) {
        if (std::printf("%s\n", stem.c_str()) < 0 || std::fflush(stdout) != 0) {
            std::fputs("makerelease: cannot write the name to standard output\n", stderr);
            return 1;
        }
        return 0;
    }
    const std::string folder = argv[2];
    // The Windows program and the page, when the release holds them, are started as the .nfo says.
    std::error_code ignored;
    const bool windows = std::filesystem::exists(folder + "/invitation.exe", ignored);
    const bool page = std::filesystem::exists(folder + "/" + stem + "-invitation.html", ignored);
    return write(folder + "/" + stem + ".nfo", release::makeNfo(*party, windows, page)) &&
                   write(folder + "/file_id.diz", release::makeFileIdDiz(*party, windows, page))
               ? 0
               : 1;
}
