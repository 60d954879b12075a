// The parts of a Windows program's file (a PE image) that the release tools write: its header
// checksum, and the section that holds its resources. Only what a file written by mingw-w64's
// linker needs; anything else reads as no PE image. Header-only, so that every build of the
// party's block compiles it without a library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/little_endian.h"

namespace pe {

// Where the optional header starts, or 0 when bytes are no PE image.
inline std::size_t optionalHeader(std::string_view bytes) {
    if (bytes.size() < 0x40 || bytes.substr(0, 2) != "MZ") {
        return 0;
    }
    const std::size_t header = le::read32(bytes, 0x3C);
    // The signature, the file header (20 bytes) and the optional header's fixed part.
    if (header > bytes.size() || bytes.size() - header < 24 + 96 ||
        bytes.substr(header, 4) != std::string_view("PE\0\0", 4)) {
        return 0;
    }
    const std::uint16_t magic = le::read16(bytes, header + 24);
    return magic == 0x10B || magic == 0x20B ? header + 24 : 0;
}

// Where the image keeps its checksum, or 0 when bytes are no PE image.
inline std::size_t checksumOffset(std::string_view bytes) {
    const std::size_t optional = optionalHeader(bytes);
    return optional == 0 ? 0 : optional + 64;
}

// The checksum the loader checks: the file's 16-bit words summed with their carries folded
// back in, the checksum field counted as zero, plus the file's length.
inline std::uint32_t checksum(std::string_view bytes, std::size_t field) {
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

// Sets a PE image's checksum for its bytes; anything else is left as it is.
inline void setChecksum(std::string& bytes) {
    if (const std::size_t field = checksumOffset(bytes); field != 0) {
        le::write32(bytes, field, checksum(bytes, field));
    }
}

// The section the resource directory starts, as the linker lays it out: its address in
// memory, where its bytes are in the file, and how many there are (no more than both the
// file and memory hold).
struct Section {
    std::uint32_t address = 0;
    std::size_t fileOffset = 0;
    std::size_t bytes = 0;
};

inline std::optional<Section> resourceSection(std::string_view image) {
    const std::size_t optional = optionalHeader(image);
    if (optional == 0) {
        return std::nullopt;
    }
    const bool wide = le::read16(image, optional) == 0x20B;
    // The count of data directories, then the directories; the resources' is the third.
    const std::size_t count = optional + (wide ? 108 : 92);
    const std::size_t optionalBytes = le::read16(image, optional - 4);
    if (le::read32(image, count) < 3 || count + 4 + 3 * 8 > image.size() ||
        optional + optionalBytes > image.size()) {
        return std::nullopt;
    }
    const std::uint32_t address = le::read32(image, count + 4 + 2 * 8);
    const std::size_t sections = le::read16(image, optional - 18);
    for (std::size_t i = 0; i < sections; ++i) {
        const std::size_t at = optional + optionalBytes + 40 * i;
        if (at + 40 > image.size()) {
            return std::nullopt;
        }
        if (address == 0 || le::read32(image, at + 12) != address) {
            continue;
        }
        Section section;
        section.address = address;
        section.fileOffset = le::read32(image, at + 20);
        section.bytes = std::min(le::read32(image, at + 8), le::read32(image, at + 16));
        if (section.fileOffset > image.size() ||
            image.size() - section.fileOffset < section.bytes) {
            return std::nullopt;
        }
        return section;
    }
    return std::nullopt;
}

}  // namespace pe
