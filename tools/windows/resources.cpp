#include "tools/windows/resources.h"

#include "tools/little_endian.h"
#include "tools/windows/pe_image.h"
#include "tools/windows/resource_parts.h"

namespace winres {

namespace {

// The standard types.
constexpr std::uint16_t iconType = 3;
constexpr std::uint16_t iconGroupType = 14;
constexpr std::uint16_t versionType = 16;
constexpr std::uint16_t manifestType = 24;
constexpr std::uint16_t usEnglish = 0x409;
// Each resource's bytes start on this boundary, as the linker's own resources do.
constexpr std::size_t dataAlignment = 8;

// What Windows reads before the program starts: DPI-aware, for Windows 10 and 11, so that
// display scaling leaves the whole-factor enlargement sharp.
constexpr std::string_view manifest =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"
          xmlns:asmv3="urn:schemas-microsoft-com:asm.v3">
  <assemblyIdentity type="win32" name="invitation" version="1.0.0.0"/>
  <asmv3:application>
    <asmv3:windowsSettings>
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>
    </asmv3:windowsSettings>
  </asmv3:application>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
    </application>
  </compatibility>
</assembly>
)";

std::size_t aligned(std::size_t at) {
    return (at + dataAlignment - 1) / dataAlignment * dataAlignment;
}

// One table of the directory: its header, then entries of an id and an offset in the section,
// the offset's top bit set where it is another table.
void table(std::string& out, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
    for (int field = 0; field < 3; ++field) {
        le::put32(out, 0);  // characteristics, time and version: none
    }
    le::put16(out, 0);  // no named entries
    le::put16(out, static_cast<unsigned>(entries.size()));
    for (const auto& [id, offset] : entries) {
        le::put32(out, id);
        le::put32(out, offset);
    }
}

constexpr std::uint32_t subtable = 0x80000000u;

// The directory and the resources as the section holds them at address: the types' table,
// each type's table of names, each resource's table of its one language, the resources'
// data entries, then their bytes. resources are in the order of their types and names.
std::string section(const std::vector<Resource>& resources, std::uint32_t address) {
    // Each type with how many resources it has.
    std::vector<std::pair<std::uint16_t, std::size_t>> types;
    for (const Resource& r : resources) {
        if (types.empty() || types.back().first != r.type) {
            types.emplace_back(r.type, 0);
        }
        ++types.back().second;
    }
    const auto tableBytes = [](std::size_t entries) { return 16 + 8 * entries; };
    const std::size_t namesAt = tableBytes(types.size());
    std::size_t languagesAt = namesAt;
    for (const auto& [type, count] : types) {
        languagesAt += tableBytes(count);
    }
    const std::size_t entriesAt = languagesAt + tableBytes(1) * resources.size();
    std::size_t dataAt = entriesAt + 16 * resources.size();
    std::vector<std::size_t> data;
    for (const Resource& r : resources) {
        dataAt = aligned(dataAt);
        data.push_back(dataAt);
        dataAt += r.bytes.size();
    }

    std::string out;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> root;
    std::size_t at = namesAt;
    for (const auto& [type, count] : types) {
        root.emplace_back(type, static_cast<std::uint32_t>(at) | subtable);
        at += tableBytes(count);
    }
    table(out, root);
    std::size_t index = 0;
    for (const auto& [type, count] : types) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
        for (const std::size_t end = index + count; index < end; ++index) {
            names.emplace_back(
                resources[index].name,
                static_cast<std::uint32_t>(languagesAt + tableBytes(1) * index) | subtable);
        }
        table(out, names);
    }
    for (std::size_t i = 0; i < resources.size(); ++i) {
        table(out, {{usEnglish, static_cast<std::uint32_t>(entriesAt + 16 * i)}});
    }
    for (std::size_t i = 0; i < resources.size(); ++i) {
        le::put32(out, address + static_cast<std::uint32_t>(data[i]));
        le::put32(out, static_cast<std::uint32_t>(resources[i].bytes.size()));
        le::put32(out, 0);  // code page
        le::put32(out, 0);
    }
    for (std::size_t i = 0; i < resources.size(); ++i) {
        out.resize(data[i], '\0');
        out += resources[i].bytes;
    }
    return out;
}

std::vector<Resource> inOrder(std::vector<std::string> images, std::string group,
                              std::string version) {
    std::vector<Resource> resources;
    for (std::size_t i = 0; i < images.size(); ++i) {
        resources.push_back({iconType, static_cast<std::uint16_t>(i + 1), std::move(images[i])});
    }
    resources.push_back({iconGroupType, 1, std::move(group)});
    resources.push_back({versionType, 1, std::move(version)});
    resources.push_back({manifestType, 1, std::string(manifest)});
    return resources;
}

}  // namespace

std::optional<std::vector<Resource>> partyResources(const party::Settings& settings,
                                                    std::string_view titlePng,
                                                    const std::string& titleName,
                                                    std::string& error) {
    auto images = iconImages(titlePng, titleName, error);
    if (!images) {
        return std::nullopt;
    }
    std::string group = iconGroup(*images);
    return inOrder(std::move(*images), std::move(group), versionInformation(settings));
}

std::size_t roomBytes() {
    // Every string of the settings far longer than the version information keeps.
    party::Settings longest;
    for (const std::string_view key : party::settingKeys) {
        longest.values.emplace(key, std::string(1000, 'x'));
    }
    // The largest images all in the first, the directory's share as for four.
    std::vector<std::string> images(4);
    images[0].resize(mostIconBytes());
    const std::string group = iconGroup(images);
    const auto resources = inOrder(std::move(images), group, versionInformation(longest));
    // And the most each resource's start may be moved on to its boundary.
    return section(resources, 0).size() + dataAlignment * resources.size();
}

bool isWindowsProgram(std::string_view program) {
    return pe::optionalHeader(program) != 0;
}

bool writeResources(std::string& program, const std::vector<Resource>& resources,
                    std::string& error) {
    const auto room = pe::resourceSection(program);
    if (!room) {
        error = "the Windows program has no section for its resources";
        return false;
    }
    std::string bytes = section(resources, room->address);
    if (bytes.size() > room->bytes) {
        error = "the party's resources need " + std::to_string(bytes.size()) +
                " bytes; the Windows program has room for " + std::to_string(room->bytes);
        return false;
    }
    bytes.resize(room->bytes, '\0');
    program.replace(room->fileOffset, room->bytes, bytes);
    return true;
}

}  // namespace winres
