#include "tools/partyblock/party_block.h"

#include <cstring>

#include "tools/maketext/text_form.h"

namespace partyblock {

namespace {

std::uint16_t read16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t read32(std::string_view bytes, std::size_t at) {
    return read16(bytes, at) | static_cast<std::uint32_t>(read16(bytes, at + 2)) << 16;
}

// Where a PE file keeps its checksum, or 0 when bytes are no PE file.
std::size_t peChecksumOffset(std::string_view bytes) {
    if (bytes.size() < 0x40 || bytes.substr(0, 2) != "MZ") {
        return 0;
    }
    const std::size_t header = read32(bytes, 0x3C);
    // The signature, the file header (20 bytes) and the optional header up to its checksum.
    if (header > bytes.size() || bytes.size() - header < 24 + 68 ||
        bytes.substr(header, 4) != std::string_view("PE\0\0", 4)) {
        return 0;
    }
    const std::uint16_t magic = read16(bytes, header + 24);
    return magic == 0x10B || magic == 0x20B ? header + 24 + 64 : 0;
}

// The checksum the loader checks: the file's 16-bit words summed with their carries folded
// back in, the checksum field counted as zero, plus the file's length.
std::uint32_t peChecksum(std::string_view bytes, std::size_t field) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        unsigned word = static_cast<unsigned char>(bytes[i]);
        if (i + 1 < bytes.size()) {
            word |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        if (i >= field && i < field + 4) {
            word = 0;
        }
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + bytes.size());
}

}  // namespace

std::optional<std::string> makeBlock(std::string_view title, std::uint32_t ink,
                                     std::uint32_t highlight, std::string_view text,
                                     std::string& error) {
    if (title.size() > longestTitle || title.find('\0') != std::string_view::npos) {
        error = "the window title is " + std::to_string(title.size()) +
                " characters long; a program holds at most " + std::to_string(longestTitle);
        return std::nullopt;
    }
    const auto lines = textform::splitLines(text);
    if (lines.size() > static_cast<std::size_t>(textLines)) {
        error = "the text has " + std::to_string(lines.size()) +
                " lines; a program holds at most " + std::to_string(textLines);
        return std::nullopt;
    }
    PartyBlock block;
    std::memset(&block, unused, sizeof block);
    std::memcpy(block.start, startMarker, markerBytes);
    std::memcpy(block.end, endMarker, markerBytes);
    block.version = layoutVersion;
    block.blockBytes = static_cast<std::uint16_t>(sizeof block);
    block.ink = ink & 0xFFFFFF;
    block.highlight = highlight & 0xFFFFFF;
    block.lineCount = static_cast<std::uint16_t>(lines.size());
    block.titleBytes = static_cast<std::uint16_t>(title.size());
    std::memcpy(block.title, title.data(), title.size());
    block.title[title.size()] = '\0';
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].size() > static_cast<std::size_t>(archive::longestLine)) {
            error = "line " + std::to_string(n + 1) + " is too long for the program's text";
            return std::nullopt;
        }
        std::memcpy(block.text[n], lines[n].data(), lines[n].size());
        block.text[n][lines[n].size()] = archive::lineEnd;
    }
    return std::string(reinterpret_cast<const char*>(&block), sizeof block);
}

std::string blockSource(std::string_view bytes) {
    PartyBlock block;
    std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof block));
    // Every byte as a number: a byte of the title or text is printable ASCII, so each fits a
    // char on every system.
    const auto chars = [](const char* field, std::size_t size) {
        std::string list = "{";
        for (std::size_t i = 0; i < size; ++i) {
            list +=
                (i == 0 ? "" : ",") + std::to_string(static_cast<unsigned char>(field[i]) & 0x7F);
        }
        return list + "}";
    };
    std::string source =
        "// Made at build time from the party's settings and invitation text; edit those "
        "instead.\n"
        "#include \"assets/party_block.h\"\n\n"
        "const partyblock::PartyBlock partyBlock = {\n    " +
        chars(block.start, markerBytes) + ",\n    " + std::to_string(block.version) + ", " +
        std::to_string(block.blockBytes) + ", " + std::to_string(block.ink) + ", " +
        std::to_string(block.titleBytes) + ", " + std::to_string(block.lineCount) + ", " +
        std::to_string(block.highlight) + ",\n    " + chars(block.title, titleSlotBytes) +
        ",\n    {\n";
    for (const auto& line : block.text) {
        source += "        " + chars(line, archive::textSlotBytes) + ",\n";
    }
    source += "    },\n    " + chars(block.end, markerBytes) + ",\n};\n";
    return source;
}

bool fillBlock(std::string& program, std::string_view block, std::string& error) {
    const std::string_view marker(startMarker, markerBytes);
    if (block.size() != blockBytes || block.substr(0, markerBytes) != marker) {
        error = "the block to write is not a party block";
        return false;
    }
    const std::size_t at = program.find(marker);
    if (at == std::string::npos) {
        error = "the program holds no party block";
        return false;
    }
    if (program.find(marker, at + 1) != std::string::npos) {
        error = "the program holds more than one party block";
        return false;
    }
    const std::string_view found = std::string_view(program).substr(at);
    if (found.size() < 20 || read16(found, 16) != layoutVersion ||
        read16(found, 18) != blockBytes || found.size() < blockBytes ||
        found.substr(blockBytes - markerBytes, markerBytes) !=
            std::string_view(endMarker, markerBytes)) {
        error = "the program's party block is of another layout, or not whole";
        return false;
    }
    program.replace(at, blockBytes, block);
    if (const std::size_t field = peChecksumOffset(program); field != 0) {
        const std::uint32_t sum = peChecksum(program, field);
        for (int i = 0; i < 4; ++i) {
            program[field + i] = static_cast<char>(sum >> (8 * i));
        }
    }
    return true;
}

}  // namespace partyblock
