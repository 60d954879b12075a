/*
 * Builds a fixed-size block holding a window title, two inks and a text, and puts it into a
 * program in one of two ways. makeBlock checks the parts and returns the block's raw bytes. From
 * those, blockSource writes a C++ definition to be compiled in, while fillBlock overwrites the
 * block inside a program already built. All three depend on the same layout, so a change to the
 * struct's fields concerns each of them.
 */
#include "tools/partyblock/party_block.h"

#include <cstring>

#include "tools/little_endian.h"
#include "tools/maketext/text_form.h"
#include "tools/windows/pe_image.h"

namespace partyblock {

using le::read16;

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
    // Sets every byte before the fields, so the tails of the title and lines, and the rows past
    // lineCount, hold a known filler rather than whatever was in memory.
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
    // A title of longestTitle characters puts this zero at index longestTitle, so the slot must be
    // at least one byte longer.
    block.title[title.size()] = '\0';
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].size() > static_cast<std::size_t>(archive::longestLine)) {
            error = "line " + std::to_string(n + 1) + " is too long for the program's text";
            return std::nullopt;
        }
        std::memcpy(block.text[n], lines[n].data(), lines[n].size());
        // The mark ends the line within its row, which therefore needs room for longestLine + 1
        // bytes.
        block.text[n][lines[n].size()] = archive::lineEnd;
    }
    // The explicit length keeps the whole block; a zero byte does not end it.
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
    // The values are matched to the struct's members by position, so their order here must be the
    // order of declaration: highlight comes after lineCount, not beside ink. Two numbers swapped
    // would still compile.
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

// Every check comes before the first change, so on a fault the program's bytes are as they were.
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
    // With two markers there would be no telling which one starts the real block, so neither is
    // touched.
    if (program.find(marker, at + 1) != std::string::npos) {
        error = "the program holds more than one party block";
        return false;
    }
    const std::string_view found = std::string_view(program).substr(at);
    // The order of the tests matters: 20 bytes must be there before the numbers at 16 and 18 are
    // read, and the whole block before its end marker is looked at.
    if (found.size() < 20 || read16(found, 16) != layoutVersion ||
        read16(found, 18) != blockBytes || found.size() < blockBytes ||
        found.substr(blockBytes - markerBytes, markerBytes) !=
            std::string_view(endMarker, markerBytes)) {
        error = "the program's party block is of another layout, or not whole";
        return false;
    }
    // Old and new block have the same length, so nothing behind it moves. The checksum depends on
    // the program's bytes and has to be set afterwards.
    program.replace(at, blockBytes, block);
    pe::setChecksum(program);
    return true;
}

}  // namespace partyblock
