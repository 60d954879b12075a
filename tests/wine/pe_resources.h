// The resources a Windows program carries, read from its file as Explorer reads them: the
// resource directory of its PE image, and the version information's strings; and the image's
// checksum.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// Standard resource types.
inline constexpr int iconResource = 3;
inline constexpr int versionResource = 16;
inline constexpr int iconGroupResource = 14;

// Each resource with a numeric type and name, by (type, name), in its first language; empty when
// image is no PE file with a readable resource directory.
std::map<std::pair<int, int>, std::string> peResources(const std::string& image);

// The version information's fixed file version (the most significant half first) and the
// strings of its string tables by name; nothing in strings when it cannot be read.
struct VersionInfo {
    std::uint64_t fileVersion = 0;
    std::map<std::string, std::string> strings;
};
VersionInfo readVersionInfo(const std::string& resource);

// The checksum the image's header holds, and the one its bytes give (the 16-bit sum of the
// file with the header's field taken as 0, folded, plus the file's length); both 0 when image
// is no PE file.
struct PeChecksum {
    std::uint32_t stored = 0;
    std::uint32_t computed = 0;
};
PeChecksum peChecksum(const std::string& image);

// A little-endian number at offset; 0 past the end.
std::uint32_t le16(const std::string& bytes, std::size_t offset);
std::uint32_t le32(const std::string& bytes, std::size_t offset);
