// Layout of the data archive "data.kvz": seven entries of fixed size, back to back, with no
// header or directory. The runtime loader and the archive builder both read their sizes here.
#pragma once

#include <cstddef>

namespace archive {

inline constexpr std::size_t fontBytes = 5760;          // entry 1: font strip 640 x 9
inline constexpr std::size_t opaqueBytes2 = 307200;     // entry 2: filler, never read
inline constexpr std::size_t opaqueBytes3 = 38120;      // entry 3: filler, never read
inline constexpr std::size_t backgroundBytes = 308507;  // entry 4: colour-mapped 640 x 480
inline constexpr std::size_t picture24Bytes = 921644;   // entries 5 and 6: 24-bit 640 x 480
inline constexpr std::size_t textureBytes = 66322;      // entry 7: colour-mapped 256 x 256

inline constexpr std::size_t fontOffset = 0;
inline constexpr std::size_t opaqueOffset2 = fontOffset + fontBytes;
inline constexpr std::size_t opaqueOffset3 = opaqueOffset2 + opaqueBytes2;
inline constexpr std::size_t backgroundOffset = opaqueOffset3 + opaqueBytes3;
inline constexpr std::size_t closingOffset = backgroundOffset + backgroundBytes;
inline constexpr std::size_t titleOffset = closingOffset + picture24Bytes;
inline constexpr std::size_t textureOffset = titleOffset + picture24Bytes;
inline constexpr std::size_t totalBytes = textureOffset + textureBytes;
static_assert(totalBytes == 2569197);

// Inside a picture entry (an uncompressed TGA file): the 18-byte header is skipped unread.
inline constexpr std::size_t tgaHeaderBytes = 18;
inline constexpr std::size_t colourMapOffset = 18;  // 256 entries of 3 bytes
inline constexpr std::size_t indexedPixelOffset = 786;
inline constexpr std::size_t picture24PixelOffset = 18;
inline constexpr std::size_t tgaFooterBytes = 26;
inline constexpr std::size_t tgaExtensionBytes = 495;

inline constexpr int fontWidth = 640;
inline constexpr int fontHeight = 9;

}  // namespace archive
