// Writes the C++ source of the window title from the party's settings:
//   maketitle <settings.txt> <output.cpp>
// so the title is set in one plain file and reaches the program as one constant.
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tools/party/files.h"
#include "tools/party/settings.h"

int main(int argc, char** argv) {
    openMissingStandardStreams();
    if (argc != 3) {
        std::fputs("usage: maketitle <settings.txt> <output.cpp>\n", stderr);
        return 2;
    }
    std::string error;
    const auto settings = party::readSettings(argv[1], error);
    if (!settings) {
        std::fprintf(stderr, "maketitle: %s\n", error.c_str());
        return 1;
    }
    // The reader lets only printable ASCII through; quotes and backslashes are escaped, and
    // every question mark too, so that no "??" of a trigraph can form.
    std::string literal;
    for (const char c : (*settings)["title"]) {
        if (c == '"' || c == '\\' || c == '?') {
            literal += '\\';
        }
        literal += c;
    }
    const std::string source =
        "// Made at build time from the party's settings; edit its \"title\" line instead.\n"
        "extern const char windowTitle[];\n"
        "const char windowTitle[] = \"" +
        literal + "\";\n";
    if (!party::writeWhole(argv[2], source, error)) {
        std::fprintf(stderr, "maketitle: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
