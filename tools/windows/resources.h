// The Windows program's resources that are the party's own: its icon, made from the title
// picture, and its version information, made from the settings, beside the manifest every
// program carries. The program is built with a room of fixed size for them (roomBytes), and
// the release tools write them into it, as they write the party's block, so a program built
// once takes any party and gives the same bytes as one built for that party. Nothing here
// touches a file, so the browser's build compiles the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/party/settings.h"

namespace winres {

// One resource by its numeric type and name, in US English.
struct Resource {
    std::uint16_t type;
    std::uint16_t name;
    std::string bytes;
};

// The manifest, the icon images and their group, and the version information, in the order
// of their types and names. titlePng is the title picture as the data holds it (makedata's
// preview), titleName how messages name it. Nothing, with error one line, for a picture that
// is no PNG or smaller than the largest icon.
std::optional<std::vector<Resource>> partyResources(const party::Settings& settings,
                                                    std::string_view titlePng,
                                                    const std::string& titleName,
                                                    std::string& error);

// The room the program's build reserves: the resource directory and the largest resources
// any party gives (a title picture of noise, every string at its longest).
std::size_t roomBytes();

// Writes the resources, and their directory, over the whole of program's resource section,
// the rest of it zeros, so that what it held before leaves no trace and nothing after it
// moves. The checksum is the caller's to set again. False, with error one line and program
// unchanged, when it is no Windows program with a resource section that holds them.
bool writeResources(std::string& program, const std::vector<Resource>& resources,
                    std::string& error);

// Whether program is a Windows program (a PE image).
bool isWindowsProgram(std::string_view program);

}  // namespace winres
