/*
 * Builds a zip or a gzipped tar in memory from a list of entries, so that the same entries and
 * time give the same bytes with the same zlib. Both makers first pass the entries through members,
 * which checks the paths, adds the folders above them and sorts the result; they then write one
 * header per member, followed by a file's data. The time comes from the caller, and parseEpoch
 * turns its text into a number within the range a zip can hold. Failures come back as nullopt with
 * a one-line message in error, and no partial archive is returned.
 */
#include "tools/pack/pack.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "tools/little_endian.h"

namespace pack {

namespace {

// One member of either archive: a file, or a folder (its path without the trailing '/').
struct Member {
    // Kept without the '/' so that a file and a folder of the same name collide in members; the
    // archive writers add the slash to folders.
    std::string path;
    // Points into the caller's Entry, so the entries must outlive the members.
    const std::string* bytes = nullptr;  // null for a folder
    bool executable = false;
};

// Accepts relative paths with no empty, "." or ".." part: "a/b" passes, while "/a", "a/", "a//b"
// and "a/../b" are refused. members relies on this when it walks up the folders.
bool validPath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') {
        return false;
    }
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    // A tar reader ends a name at its first NUL, so a path holding one would be cut there.
    return path.find('\0') == std::string_view::npos;
}

// The entries and every folder above them, each once, in the order of their paths' bytes: the
// order `find | LC_ALL=C sort` lists a folder in.
std::optional<std::vector<Member>> members(const std::vector<Entry>& entries, std::string& error) {
    // std::string compares its characters as unsigned bytes, which gives the byte order wanted. A
    // folder's path is a prefix of the paths below it, so the folder comes before its contents,
    // though "a.txt" may stand between "a" and "a/b".
    std::map<std::string, Member> byPath;
    for (const Entry& entry : entries) {
        if (!validPath(entry.path)) {
            error = "\"" + entry.path + "\" is not a path inside an archive";
            return std::nullopt;
        }
        // Folders are marked executable whatever the entry says, which gives them mode 0755 in
        // both archives.
        Member member{entry.path, entry.folder ? nullptr : &entry.bytes,
                      entry.folder || entry.executable};
        const auto [at, added] = byPath.emplace(entry.path, member);
        // emplace leaves an existing member as it was. A file meeting a folder here is a clash, a
        // file meeting a file is a duplicate, and a folder given again, or already added as a
        // parent of an earlier entry, is accepted.
        if (!added && (at->second.bytes != nullptr) != (member.bytes != nullptr)) {
            error = "\"" + entry.path + "\" is both a file and a folder";
            return std::nullopt;
        }
        if (!added && member.bytes != nullptr) {
            error = "\"" + entry.path + "\" is given twice";
            return std::nullopt;
        }
        // For "a/b/c" this adds "a/b" and then "a". The test for slash > 0 keeps slash - 1 from
        // wrapping round.
        for (auto slash = entry.path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = entry.path.rfind('/', slash - 1)) {
            const std::string folder = entry.path.substr(0, slash);
            const auto [above, _] = byPath.emplace(folder, Member{folder, nullptr, true});
            // Catches the clash when the file came first, as "a" followed by "a/b"; the check
            // above catches the opposite order.
            if (above->second.bytes != nullptr) {
                error = "\"" + folder + "\" is both a file and a folder";
                return std::nullopt;
            }
        }
    }
    std::vector<Member> sorted;
    sorted.reserve(byPath.size());
    for (auto& [_, member] : byPath) {
        sorted.push_back(std::move(member));
    }
    return sorted;
}

// Raw deflate (no zlib or gzip wrapper) at the highest level: the same zlib gives the same
// bytes on every system.
std::optional<std::string> deflateRaw(std::string_view bytes, std::string& error) {
    z_stream stream{};
    // The negative window size asks zlib for raw deflate with a 32 KB window. Zip wants the data
    // bare, and makeTarGz writes the gzip wrapper itself.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "zlib cannot start compressing";
        return std::nullopt;
    }
    // deflateBound is asked after the init, as it depends on the stream's settings. With that much
    // room one call with Z_FINISH can complete the job, so no loop is needed.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    // zlib counts in 32 bits here; both callers refuse inputs of 0xFFFFFFFF bytes or more before
    // calling.
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Trims the buffer from the bound to the bytes really written. The stream is then freed before
    // the result is looked at, so the failing path releases it too.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        error = "zlib could not compress a file";
        return std::nullopt;
    }
    return out;
}

std::uint32_t crcOf(std::string_view bytes) {
    // The inner call yields the CRC's starting value; empty input, as for a folder, gives 0.
    return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0),
                                            reinterpret_cast<const Bytef*>(bytes.data()),
                                            static_cast<uInt>(bytes.size())));
}

using le::put16;
using le::put32;

// The date and time fields of a zip entry (MS-DOS form, two-second steps) for a time in
// firstEpoch..lastEpoch, as UTC.
struct DosTime {
    // Hours from bit 11, minutes from bit 5, then seconds halved: 13:45:31 is 13 << 11 | 45 << 5 |
    // 15, which reads back as 13:45:30.
    unsigned time;
    // Years since 1980 from bit 9, the month from bit 5, then the day. Seven bits of year reach
    // 1980 + 127 = 2107.
    unsigned date;
};
DosTime dosTime(std::int64_t epoch) {
    // Days since 1970 to a civil date, after Howard Hinnant's days_from_civil inverse.
    const std::int64_t days = epoch / 86400;
    // Plain division and remainder are enough, as times in the accepted range are not negative.
    const std::int64_t seconds = epoch % 86400;
    // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March the leap day comes
    // last and does not shift the other months.
    const std::int64_t z = days + 719468;
    // The calendar repeats every 400 years, which are 146097 days. For 1980-01-01, day 3652, z is
    // 723120, the era is 4 and the day of the era is 138732.
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    // The divisions take out the leap days before dividing by 365. In the example (138732 - 95 + 3
    // - 0) / 365 = 379, and the day of that year is 306.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0, and 153 is the number of days in each run of five months from
    // March or August. Day 306 gives month 10, which is January, and day 1.
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February belong to the year that began the March before, so they need one more:
    // 379 + 1600 + 1 = 1980.
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<unsigned>((seconds / 3600) << 11 | (seconds / 60 % 60) << 5 |
                                  (seconds % 60) / 2),
            static_cast<unsigned>((year - 1980) << 9 | month << 5 | day)};
}

bool nonAscii(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The octal number field of a tar header: digits, then a NUL.
void putOctal(char* field, std::size_t width, std::uint64_t value) {
    // snprintf writes the NUL within width, leaving width - 1 digits: 0644 in 8 bytes is
    // "0000644". A size field of 12 bytes holds 11 digits, more than enough for the sizes
    // makeTarGz lets through.
    std::snprintf(field, width, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
}

constexpr std::size_t tarBlock = 512;
// GNU tar's records: 20 blocks, the last one padded with zeros.
constexpr std::size_t tarRecord = 20 * tarBlock;

// A ustar header; false when the name fits neither the name field nor a prefix and name.
bool putTarHeader(std::string& out, const Member& member, std::int64_t epoch) {
    // Starts as zeros, so unused bytes and the ends of short names are already NULs.
    char header[tarBlock] = {};
    const std::string name = member.bytes == nullptr ? member.path + "/" : member.path;
    std::size_t split = 0;  // the '/' between prefix and name, or 0 for the name alone
    if (name.size() > 100) {
        // Takes the first '/' that leaves at most 100 bytes after it, which also makes the prefix
        // as short as it can be. In a name of 120 bytes the search starts at index 19, and a slash
        // there leaves exactly 100.
        split = name.find('/', name.size() - 101);
        // The prefix field holds 155 bytes. A slash that ends the name is a folder's own and would
        // leave the name field empty, so it does not count as a split.
        if (split == std::string::npos || split > 155 || name.size() - split - 1 == 0) {
            return false;
        }
        std::memcpy(header + 345, name.data(), split);
    }
    // The '/' at the split is not stored; readers put it back between prefix and name.
    const std::size_t nameStart = split == 0 ? 0 : split + 1;
    std::memcpy(header, name.data() + nameStart, name.size() - nameStart);
    putOctal(header + 100, 8, member.executable ? 0755 : 0644);
    // Owner and group are both 0, so the archive does not depend on who packs it.
    putOctal(header + 108, 8, 0);
    putOctal(header + 116, 8, 0);
    putOctal(header + 124, 12, member.bytes == nullptr ? 0 : member.bytes->size());
    putOctal(header + 136, 12, static_cast<std::uint64_t>(epoch));
    header[156] = member.bytes == nullptr ? '5' : '0';
    // Six bytes, to take in the NUL that belongs to the magic; the version after it has none.
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    putOctal(header + 329, 8, 0);
    putOctal(header + 337, 8, 0);
    // The checksum counts its own field as eight spaces.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (const char c : header) {
        // Added as unsigned, since a plain char may be negative for the bytes of a UTF-8 name and
        // the sum would differ.
        sum += static_cast<unsigned char>(c);
    }
    // Six digits are enough, as 512 bytes of 255 sum to 130560, octal 377000. The field ends with
    // a NUL and then a space.
    std::snprintf(header + 148, 8, "%06o", sum);
    header[155] = ' ';
    out.append(header, sizeof header);
    return true;
}

}  // namespace

std::optional<std::int64_t> parseEpoch(std::string_view text, std::string& error) {
    // Shown as it is, up to a length, with anything unprintable as '?': the message is one line.
    std::string shown(text.substr(0, 40));
    // Works whether char is signed or not: bytes from 0x80 up are either negative or above 0x7E.
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
    // At most 12 digits, leading zeros included, so the sum below cannot overflow 64 bits.
    if (text.empty() || text.size() > 12 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = "SOURCE_DATE_EPOCH is \"" + shown + "\", not a number of seconds since 1970";
        return std::nullopt;
    }
    std::int64_t epoch = 0;
    for (const char c : text) {
        epoch = epoch * 10 + (c - '0');
    }
    if (epoch < firstEpoch || epoch > lastEpoch) {
        error = "SOURCE_DATE_EPOCH is " + shown +
                ", outside the times a zip holds (1980 to 2107: " + std::to_string(firstEpoch) +
                " to " + std::to_string(lastEpoch) + ")";
        return std::nullopt;
    }
    return epoch;
}

std::optional<std::string> makeZip(const std::vector<Entry>& entries, std::int64_t epoch,
                                   std::string& error) {
    const auto sorted = members(entries, error);
    if (!sorted) {
        return std::nullopt;
    }
    // The member count is written in 16 bits, and the folders added by members count too.
    if (sorted->size() > 0xFFFF) {
        error = "more files than a zip holds without its 64-bit extension";
        return std::nullopt;
    }
    const DosTime when = dosTime(epoch);
    std::string out;
    // Grows beside the file data, one record per member, and is appended after the last file,
    // where zip readers look for it.
    std::string directory;
    for (const Member& member : *sorted) {
        const std::string name = member.bytes == nullptr ? member.path + "/" : member.path;
        const std::string_view bytes =
            member.bytes == nullptr ? std::string_view() : std::string_view(*member.bytes);
        // These lengths go into 32-bit and 16-bit fields, and 0xFFFFFFFF itself is the mark that
        // sends readers to the 64-bit extension.
        if (bytes.size() >= 0xFFFFFFFFu || name.size() > 0xFFFF) {
            error = "\"" + member.path + "\" is too large for a zip without its 64-bit extension";
            return std::nullopt;
        }
        // Stored when deflate makes it no smaller, as zip does.
        std::optional<std::string> deflated;
        if (!bytes.empty()) {
            deflated = deflateRaw(bytes, error);
            if (!deflated) {
                return std::nullopt;
            }
        }
        const bool compressed = deflated && deflated->size() < bytes.size();
        const std::string_view data = compressed ? std::string_view(*deflated) : bytes;
        // The zip version a reader needs: 2.0 for deflate, 1.0 for stored data.
        const unsigned needed = compressed ? 20 : 10;
        const unsigned flags = nonAscii(name) ? 0x0800 : 0;  // the name is UTF-8
        // Taken over the original bytes even when the data is compressed, as readers check what
        // they have unpacked.
        const std::uint32_t crc = crcOf(bytes);
        // Where this member's local header starts; its directory record points back here.
        const std::uint64_t offset = out.size();
        if (offset >= 0xFFFFFFFFu) {
            error = "the files are too large for a zip without its 64-bit extension";
            return std::nullopt;
        }

        put32(out, 0x04034B50);
        put16(out, needed);
        put16(out, flags);
        put16(out, compressed ? 8 : 0);
        put16(out, when.time);
        put16(out, when.date);
        put32(out, crc);
        // Compression is already done, so the real sizes stand in the header and no descriptor has
        // to follow the data.
        put32(out, static_cast<std::uint32_t>(data.size()));
        put32(out, static_cast<std::uint32_t>(bytes.size()));
        put16(out, static_cast<unsigned>(name.size()));
        put16(out, 0);
        out += name;
        out += data;

        // Made on Unix (3), by zip 3.0: the upper half of the attributes is the mode; a
        // folder carries MS-DOS's folder bit too.
        const std::uint32_t mode =
            (member.bytes == nullptr ? 0040000u : 0100000u) | (member.executable ? 0755u : 0644u);
        // Repeats the local header's fields, which must agree with it, and adds the attributes and
        // the offset.
        put32(directory, 0x02014B50);
        put16(directory, 3 << 8 | 30);
        put16(directory, needed);
        put16(directory, flags);
        put16(directory, compressed ? 8 : 0);
        put16(directory, when.time);
        put16(directory, when.date);
        put32(directory, crc);
        put32(directory, static_cast<std::uint32_t>(data.size()));
        put32(directory, static_cast<std::uint32_t>(bytes.size()));
        put16(directory, static_cast<unsigned>(name.size()));
        put16(directory, 0);  // extra field
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        // An executable file has mode 0100755 and gives 0x81ED0000; a folder, 0040755 with the
        // folder bit, gives 0x41ED0010.
        put32(directory, mode << 16 | (member.bytes == nullptr ? 0x10 : 0));
        put32(directory, static_cast<std::uint32_t>(offset));
        directory += name;
    }
    // The check in the loop sees only where each member starts, so the last member's data and the
    // directory itself are covered here.
    if (out.size() + directory.size() >= 0xFFFFFFFFu) {
        error = "the files are too large for a zip without its 64-bit extension";
        return std::nullopt;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    // The end record: this disk and the directory's disk, both 0, the member count for this disk
    // and in total, the directory's size and offset, and an empty comment.
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<unsigned>(sorted->size()));
    put16(out, static_cast<unsigned>(sorted->size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

std::optional<std::string> makeTarGz(const std::vector<Entry>& entries, std::int64_t epoch,
                                     std::string& error) {
    const auto sorted = members(entries, error);
    if (!sorted) {
        return std::nullopt;
    }
    std::string tar;
    for (const Member& member : *sorted) {
        if (!putTarHeader(tar, member, epoch)) {
            error = "\"" + member.path + "\" is too long a name for a tar archive";
            return std::nullopt;
        }
        if (member.bytes != nullptr) {
            tar += *member.bytes;
            // Fills up the file's last block: 700 bytes leave 188 in it and need 324 zeros. The
            // outer remainder turns a full 512 into 0 for sizes that already end on a block.
            tar.append((tarBlock - member.bytes->size() % tarBlock) % tarBlock, '\0');
        }
    }
    // Two blocks of zeros mark the end of a tar. One empty file makes 512 + 1024 = 1536 bytes,
    // which the next line pads to a record of 10240.
    tar.append(2 * tarBlock, '\0');
    tar.append((tarRecord - tar.size() % tarRecord) % tarRecord, '\0');
    // Checked before compressing, because deflateRaw, crcOf and gzip's length field all work in 32
    // bits.
    if (tar.size() >= 0xFFFFFFFFu) {
        error = "the files are too large to pack";
        return std::nullopt;
    }

    const auto deflated = deflateRaw(tar, error);
    if (!deflated) {
        return std::nullopt;
    }
    // gzip's header as gzip -n -9 writes it on Unix: no name, no time, the highest level.
    std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out += *deflated;
    // gzip's trailer: the CRC and the length of the tar before compression.
    put32(out, crcOf(tar));
    put32(out, static_cast<std::uint32_t>(tar.size()));
    return out;
}

}  // namespace pack
