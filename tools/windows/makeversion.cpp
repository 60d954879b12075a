// Writes the Windows program's version information, as resource script lines, from the party's
// settings:
//   makeversion <settings.txt> <version> <version.rc>
// so that Explorer names the party, its makers and the invitation where it describes the file.
// version is the program's, "1.0", as its build names it.
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tools/makerelease/credits.h"
#include "tools/party/files.h"
#include "tools/party/settings.h"

namespace {

// The version information counts its bytes in 16 bits, so a settings line of thousands of
// characters would overflow it: each string keeps at most this many, the last three of a cut
// one "...", far more than Explorer shows.
constexpr std::size_t longestString = 256;

std::string cut(std::string text) {
    if (text.size() > longestString) {
        text.resize(longestString - 3);
        text += "...";
    }
    return text;
}

// A resource script string: quotes doubled, backslashes escaped, and every question mark in
// octal, so that the script's preprocessor sees no "??" of a trigraph. The settings hold only
// printable ASCII.
std::string scriptString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') {
            out += "\"\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '?') {
            out += "\\077";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// "1.0" as the four numbers of the fixed part, "1,0,0,0"; nothing when it is not one to four
// numbers of at most four digits between dots.
std::string numbers(std::string_view version) {
    std::string out;
    int parts = 1;
    std::size_t digits = 0;
    for (const char c : version) {
        if (c == '.' && digits > 0 && parts < 4) {
            out += ',';
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 4) {
            out += c;
            ++digits;
        } else {
            return {};
        }
    }
    if (digits == 0) {
        return {};
    }
    for (; parts < 4; ++parts) {
        out += ",0";
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    if (argc != 4) {
        std::fputs("usage: makeversion <settings.txt> <version> <version.rc>\n", stderr);
        return 2;
    }
    std::string error;
    const auto settings = party::readSettings(argv[1], error);
    if (!settings) {
        std::fprintf(stderr, "makeversion: %s\n", error.c_str());
        return 1;
    }
    const std::string version = argv[2];
    const std::string fixed = numbers(version);
    if (fixed.empty()) {
        std::fprintf(stderr, "makeversion: %s is no version of one to four numbers\n",
                     party::shown(version).c_str());
        return 1;
    }
    const party::Settings& s = *settings;
    const std::string fullName = release::fullNameBeyond(s);
    const std::string organisers = release::organisers(s);
    const std::vector<std::pair<std::string_view, std::string>> strings = {
        {"CompanyName", organisers},
        {"FileDescription", s["party"] + " invitation"},
        {"FileVersion", version},
        {"InternalName", "invitation"},
        {"LegalCopyright", organisers},
        {"OriginalFilename", "invitation.exe"},
        {"ProductName", fullName.empty() ? s["party"] : s["party"] + " - " + fullName},
        {"ProductVersion", version},
        {"Comments", s["dates"] + ", " + s["place"]},
    };
    // A program for every Windows NT, in US English and Unicode.
    std::string script =
        "// Made at build time from the party's settings; edit those instead.\n"
        "1 VERSIONINFO\n"
        "FILEVERSION " +
        fixed + "\nPRODUCTVERSION " + fixed +
        "\nFILEFLAGSMASK 0x3f\nFILEFLAGS 0\nFILEOS 0x40004\nFILETYPE 1\nFILESUBTYPE 0\n"
        "BEGIN\n"
        "    BLOCK \"StringFileInfo\"\n"
        "    BEGIN\n"
        "        BLOCK \"040904B0\"\n"
        "        BEGIN\n";
    for (const auto& [key, value] : strings) {
        script +=
            "            VALUE \"" + std::string(key) + "\", " + scriptString(cut(value)) + "\n";
    }
    script +=
        "        END\n"
        "    END\n"
        "    BLOCK \"VarFileInfo\"\n"
        "    BEGIN\n"
        "        VALUE \"Translation\", 0x409, 1200\n"
        "    END\n"
        "END\n";
    if (!party::writeWhole(argv[3], script, error)) {
        std::fprintf(stderr, "makeversion: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
