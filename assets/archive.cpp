#include "assets/assets.h"

std::array<std::uint8_t, archive::fontBytes> fontStrip{};
Picture24 closingPicture{};
Picture24 titlePicture{};

bool loadArchive(const char*) { return false; }
