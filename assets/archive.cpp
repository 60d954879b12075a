#include <cstdio>
#include <cstring>

#include "assets/assets.h"
#include "assets/entries.h"
#include "platform/platform.h"

std::array<std::uint8_t, archive::fontBytes> fontStrip{};
Picture24 closingPicture{};
Picture24 titlePicture{};

namespace archive {

std::array<std::uint8_t, opaqueBuffer2Bytes> opaqueEntry2{};
std::array<std::uint8_t, opaqueBytes3> opaqueEntry3{};
std::array<std::uint8_t, backgroundBytes> backgroundEntry{};
std::array<std::uint8_t, textureBytes> textureEntry{};

}  // namespace archive

namespace {

struct Entry {
    std::uint8_t* buffer;
    std::size_t bytes;
};

// The seven entries in file order, each read whole into its own buffer.
const Entry entries[] = {
    {fontStrip.data(), archive::fontBytes},
    {archive::opaqueEntry2.data(), archive::opaqueBytes2},
    {archive::opaqueEntry3.data(), archive::opaqueBytes3},
    {archive::backgroundEntry.data(), archive::backgroundBytes},
    {closingPicture.data(), archive::picture24Bytes},
    {titlePicture.data(), archive::picture24Bytes},
    {archive::textureEntry.data(), archive::textureBytes},
};

// A failed load must not leave a partly read archive for anyone to show.
void clearEntries() {
    for (const Entry& entry : entries) {
        std::memset(entry.buffer, 0, entry.bytes);
    }
}

}  // namespace

bool loadArchive(const char* path) {
    // Only a regular file is read: a FIFO nobody writes would otherwise hold the start for ever.
    std::FILE* file = openRegularFile(path).file;
    if (file == nullptr) {
        clearEntries();
        return false;
    }
    bool complete = true;
    for (const Entry& entry : entries) {
        if (!complete) {
            break;
        }
        complete = std::fread(entry.buffer, 1, entry.bytes, file) == entry.bytes;
    }
    std::fclose(file);
    if (!complete) {
        clearEntries();
    }
    return complete;
}
