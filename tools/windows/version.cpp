// The Windows program's version information, as the system reads it: a tree of nodes, each its
// length, its value's length, whether the value is text, its key in UTF-16 and its value and
// children, each on a 4-byte boundary. Explorer names the party, its makers and the invitation
// where it describes the file.
#include <string_view>
#include <utility>

#include "tools/little_endian.h"
#include "tools/makerelease/credits.h"
#include "tools/windows/resource_parts.h"

namespace winres {

namespace {

// The program's version, as its build names it ("1.0").
constexpr std::string_view programVersion = INVITATION_VERSION;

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

// Text in UTF-16 with its terminating zero. The settings hold only printable ASCII.
std::string utf16(std::string_view text) {
    std::string out;
    for (const char c : text) {
        le::put16(out, static_cast<unsigned char>(c));
    }
    le::put16(out, 0);
    return out;
}

void align(std::string& out) {
    out.append((4 - out.size() % 4) % 4, '\0');
}

// valueLength counts a text value's UTF-16 units, any other value's bytes.
std::string node(std::string_view key, std::string_view value, unsigned valueLength, bool text,
                 const std::vector<std::string>& children = {}) {
    std::string out;
    le::put16(out, 0);  // the length, once known
    le::put16(out, valueLength);
    le::put16(out, text ? 1 : 0);
    out += utf16(key);
    align(out);
    out += value;
    for (const std::string& child : children) {
        align(out);
        out += child;
    }
    out[0] = static_cast<char>(out.size() & 0xFF);
    out[1] = static_cast<char>(out.size() >> 8);
    return out;
}

std::string textNode(std::string_view key, std::string_view value) {
    return node(key, utf16(value), static_cast<unsigned>(value.size() + 1), true);
}

// "1.0" as the four 16-bit numbers of the fixed part, most significant first.
std::vector<std::uint32_t> numbers(std::string_view version) {
    std::vector<std::uint32_t> parts(1, 0);
    for (const char c : version) {
        if (c == '.') {
            parts.push_back(0);
        } else {
            parts.back() = parts.back() * 10 + static_cast<std::uint32_t>(c - '0');
        }
    }
    parts.resize(4, 0);
    return parts;
}

}  // namespace

std::string versionInformation(const party::Settings& s) {
    static_assert(!programVersion.empty() &&
                  programVersion.find_first_not_of("0123456789.") == std::string_view::npos);
    const std::string fullName = release::fullNameBeyond(s);
    const std::string organisers = release::organisers(s);
    const std::pair<std::string_view, std::string> strings[] = {
        {"CompanyName", organisers},
        {"FileDescription", s["party"] + " invitation"},
        {"FileVersion", std::string(programVersion)},
        {"InternalName", "invitation"},
        {"LegalCopyright", organisers},
        {"OriginalFilename", "invitation.exe"},
        {"ProductName", fullName.empty() ? s["party"] : s["party"] + " - " + fullName},
        {"ProductVersion", std::string(programVersion)},
        {"Comments", s["dates"] + ", " + s["place"]},
    };
    std::vector<std::string> table;
    for (const auto& [key, value] : strings) {
        table.push_back(textNode(key, cut(value)));
    }
    // US English in Unicode.
    std::string translation;
    le::put16(translation, 0x409);
    le::put16(translation, 1200);
    const std::vector<std::string> blocks = {
        node("StringFileInfo", "", 0, true, {node("040904B0", "", 0, true, table)}),
        node("VarFileInfo", "", 0, true, {node("Translation", translation, 4, false)}),
    };
    // The fixed part: a program for every Windows NT, of no date.
    const std::vector<std::uint32_t> version = numbers(programVersion);
    std::string fixed;
    for (const std::uint32_t field :
         {0xFEEF04BDu, 0x00010000u, version[0] << 16 | version[1], version[2] << 16 | version[3],
          version[0] << 16 | version[1], version[2] << 16 | version[3], 0x3Fu, 0u, 0x40004u, 1u, 0u,
          0u, 0u}) {
        le::put32(fixed, field);
    }
    return node("VS_VERSION_INFO", fixed, static_cast<unsigned>(fixed.size()), false, blocks);
}

}  // namespace winres
