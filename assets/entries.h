// The archive's colour-mapped entries and its two unused ones, as read by loadArchive. Only
// archive.cpp and pictures.cpp see them; everyone else uses the expanded images.
#pragma once

#include <array>
#include <cstdint>

#include "assets/archive_format.h"

namespace archive {

// Entry 2's buffer is 20 bytes larger than the entry; the spare bytes are never touched.
inline constexpr std::size_t opaqueBuffer2Bytes = opaqueBytes2 + 20;

extern std::array<std::uint8_t, opaqueBuffer2Bytes> opaqueEntry2;
extern std::array<std::uint8_t, opaqueBytes3> opaqueEntry3;
extern std::array<std::uint8_t, backgroundBytes> backgroundEntry;
extern std::array<std::uint8_t, textureBytes> textureEntry;

}  // namespace archive
