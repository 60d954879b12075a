// The release's archives, made in memory from a list of files: a .zip and a .tar.gz with
// deflate from zlib, every time, mode, owner and order fixed, so that the same files give the
// same bytes whoever packs them, on the command line or in the browser. Nothing here touches a
// file: the caller reads and writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pack {

// One file of the archive, named by its path inside it ("top/lib/libxmp.so.4", '/' between
// folders). A folder is an entry of its own only when it holds nothing; the folders above
// every file are added by the packers.
struct Entry {
    std::string path;
    std::string bytes;
    bool executable = false;  // mode 755 rather than 644
    bool folder = false;      // an empty folder, mode 755; bytes unused
};

// 1 January 2026 00:00 UTC: the time of every entry when SOURCE_DATE_EPOCH is not set.
inline constexpr std::int64_t defaultEpoch = 1767225600;
// The times a zip entry can hold: 1980 to 2107, UTC.
inline constexpr std::int64_t firstEpoch = 315532800;  // 1980-01-01 00:00:00
inline constexpr std::int64_t lastEpoch = 4354819199;  // 2107-12-31 23:59:59

// The time SOURCE_DATE_EPOCH's value names: decimal digits only, in firstEpoch..lastEpoch.
// Otherwise nothing, with error one line saying what is wrong.
std::optional<std::int64_t> parseEpoch(std::string_view text, std::string& error);

// The archive of entries, every one dated epoch (seconds since 1970, UTC), in the order of
// their paths' bytes, owned by 0:0 with no owner names. Nothing, with error one line, when a
// path is empty, absolute, holds an empty, "." or ".." part, is given twice, is too long for
// the format, or the archive would need the formats' 64-bit extensions.
std::optional<std::string> makeZip(const std::vector<Entry>& entries, std::int64_t epoch,
                                   std::string& error);
std::optional<std::string> makeTarGz(const std::vector<Entry>& entries, std::int64_t epoch,
                                     std::string& error);

}  // namespace pack
