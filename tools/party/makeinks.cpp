// Writes the C++ source of the text's two inks from the party's settings:
//   makeinks <settings.txt> <output.cpp>
// so the colours are set in one plain file and reach the scene as two constants.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tools/party/files.h"
#include "tools/party/settings.h"

namespace {

std::string hex(std::uint32_t colour) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(colour));
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    if (argc != 3) {
        std::fputs("usage: makeinks <settings.txt> <output.cpp>\n", stderr);
        return 2;
    }
    std::string error;
    const auto settings = party::readSettings(argv[1], error);
    if (!settings) {
        std::fprintf(stderr, "makeinks: %s\n", error.c_str());
        return 1;
    }
    const party::TextInks inks = party::textInks(*settings);
    const std::string source =
        "// Made at build time from the party's settings; edit its \"ink\" and \"highlight\" "
        "lines instead.\n"
        "#include <cstdint>\n"
        "extern const std::uint32_t textInk;\n"
        "extern const std::uint32_t textHighlight;\n"
        "const std::uint32_t textInk = " +
        hex(inks.ink) + ";\nconst std::uint32_t textHighlight = " + hex(inks.highlight) + ";\n";
    if (!party::writeWhole(argv[2], source, error)) {
        std::fprintf(stderr, "makeinks: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
