// The Windows program's resources one by one, for resources.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/party/settings.h"

namespace winres {

// The icon at 16, 32, 48 and 256 pixels, in that order: the small ones as bitmaps, the largest
// as a PNG; nothing, with error one line, for a title picture this cannot read.
std::optional<std::vector<std::string>> iconImages(std::string_view titlePng,
                                                   const std::string& titleName,
                                                   std::string& error);
// The group that names the images by their sizes, each image the icon resource of its place
// in iconImages from 1.
std::string iconGroup(const std::vector<std::string>& images);
// The most bytes iconImages gives, for any picture.
std::size_t mostIconBytes();

// The version information: the program's version, and the party, its makers and the invitation
// where Explorer describes the file.
std::string versionInformation(const party::Settings& settings);

}  // namespace winres
