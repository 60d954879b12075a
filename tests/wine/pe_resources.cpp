/*
 * Walks two nested binary formats by offsets into a string: a PE image's headers and resource
 * directory, and the tree inside a version resource. peResources turns an image into resource
 * bytes keyed by type and name; readVersionInfo takes the bytes of one version resource and goes
 * down its nodes to the strings. Counts, offsets and lengths are read through le16 and le32, so
 * those beyond the end of a short file count as 0. Nothing is kept between calls.
 */
#include "tests/wine/pe_resources.h"

#include <vector>

std::uint32_t le16(const std::string& bytes, std::size_t offset) {
    if (offset + 2 > bytes.size()) {
        return 0;
    }
    // char may be signed, so each byte passes through uint8_t first: 0x90 could otherwise widen to
    // a negative number and set all the upper bits.
    return static_cast<std::uint8_t>(bytes[offset]) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[offset + 1])) << 8;
}

std::uint32_t le32(const std::string& bytes, std::size_t offset) {
    // Each half is checked against the end on its own, so a number cut after two bytes keeps its
    // low half.
    return le16(bytes, offset) | le16(bytes, offset + 2) << 16;
}

namespace {

struct Section {
    std::uint32_t address, size, fileOffset;
};

// The file offset of a virtual address; 0 when no section holds it.
std::size_t fileOffset(const std::vector<Section>& sections, std::uint32_t address) {
    for (const Section& section : sections) {
        // The first comparison keeps the unsigned subtraction from wrapping. With a section at
        // address 0x3000 stored at file offset 0x1A00, address 0x3010 gives 0x1A10.
        if (address >= section.address && address - section.address < section.size) {
            return section.fileOffset + (address - section.address);
        }
    }
    return 0;
}

// The numeric entries of one resource directory table: (id, offset in the section, is a table).
struct Entry {
    int id;
    std::uint32_t offset;
    bool table;
};
std::vector<Entry> entries(const std::string& image, std::size_t table) {
    std::vector<Entry> found;
    // The two counts end the table's 16-byte header. Entries with string names come before the
    // numbered ones, so starting at named passes over them.
    const std::uint32_t named = le16(image, table + 12);
    const std::uint32_t numbered = le16(image, table + 14);
    for (std::uint32_t i = named; i < named + numbered; ++i) {
        const std::size_t at = table + 16 + 8 * i;
        // The top bit tells a further table from a leaf; the other 31 bits are an offset from the
        // root table, not from this one.
        const std::uint32_t value = le32(image, at + 4);
        found.push_back(
            {static_cast<int>(le32(image, at)), value & 0x7FFFFFFF, (value & 0x80000000) != 0});
    }
    return found;
}

}  // namespace

std::map<std::pair<int, int>, std::string> peResources(const std::string& image) {
    std::map<std::pair<int, int>, std::string> resources;
    if (image.compare(0, 2, "MZ") != 0) {
        return resources;
    }
    const std::size_t pe = le32(image, 0x3C);
    // The length 4 makes the two zero bytes part of the comparison; a plain literal would count as
    // "PE" alone and never equal four bytes.
    if (image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        return resources;
    }
    // The signature takes 4 bytes and the file header 20. The section headers, 40 bytes each,
    // start where the optional header's stated size ends.
    const std::size_t optional = pe + 24;
    const std::uint32_t optionalSize = le16(image, pe + 20);
    // The data directories follow 96 bytes of a 32-bit image's fields, 112 of a 64-bit one's;
    // the resources are the third.
    const std::size_t directories = optional + (le16(image, optional) == 0x20B ? 112 : 96);
    const std::uint32_t resourceAddress = le32(image, directories + 2 * 8);
    std::vector<Section> sections;
    for (std::uint32_t i = 0; i < le16(image, pe + 6); ++i) {
        const std::size_t at = optional + optionalSize + 40 * i;
        sections.push_back({le32(image, at + 12), le32(image, at + 16), le32(image, at + 20)});
    }
    const std::size_t root = fileOffset(sections, resourceAddress);
    if (resourceAddress == 0 || root == 0) {
        return resources;
    }
    // Three levels: type, name, language.
    for (const Entry& type : entries(image, root)) {
        if (!type.table) {
            continue;
        }
        for (const Entry& name : entries(image, root + type.offset)) {
            if (!name.table) {
                continue;
            }
            const std::vector<Entry> languages = entries(image, root + name.offset);
            if (languages.empty() || languages.front().table) {
                continue;
            }
            // A leaf holds a virtual address, unlike the directory's own offsets, so it goes
            // through the sections again. Data in no section, or running past the file's end, is
            // left out of the map.
            const std::size_t leaf = root + languages.front().offset;
            const std::size_t data = fileOffset(sections, le32(image, leaf));
            const std::uint32_t size = le32(image, leaf + 4);
            if (data != 0 && data + size <= image.size()) {
                resources[{type.id, name.id}] = image.substr(data, size);
            }
        }
    }
    return resources;
}

PeChecksum peChecksum(const std::string& image) {
    PeChecksum checksum;
    const std::size_t pe = le32(image, 0x3C);
    if (image.compare(0, 2, "MZ") != 0 || image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
        return checksum;
    }
    // The field follows 64 bytes of the optional header, in 32-bit and 64-bit images alike.
    const std::size_t field = pe + 24 + 64;
    checksum.stored = le32(image, field);
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < image.size(); at += 2) {
        if (at < field || at >= field + 4) {
            // The last byte of a file of odd length counts as a word with a zero high byte; le16
            // would give 0 for it.
            sum += at + 1 < image.size() ? le16(image, at) : static_cast<std::uint8_t>(image[at]);
            // The carry goes back into the low 16 bits at each step: 0xFFFF + 0x0002 = 0x10001
            // becomes 0x0002.
            sum = (sum & 0xFFFF) + (sum >> 16);
        }
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    checksum.computed = static_cast<std::uint32_t>(sum + image.size());
    return checksum;
}

namespace {

// One node of the version information's tree: its length, its value's length, its key and
// where its value and its children start, each on a 4-byte boundary.
struct Node {
    std::size_t start, end, value, valueLength, children;
    bool text;
    std::string key;
};

// Reads UTF-16 units up to a zero or end, and leaves at just past the zero, where node looks for
// the value. A unit outside ASCII becomes '?', so a surrogate pair gives two.
std::string narrow(const std::string& bytes, std::size_t& at, std::size_t end) {
    std::string text;
    while (at + 2 <= end) {
        const std::uint32_t unit = le16(bytes, at);
        at += 2;
        if (unit == 0) {
            break;
        }
        text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return text;
}

// Rounds up to a multiple of 4: 38 gives 40, and 40 stays 40.
std::size_t aligned(std::size_t at) {
    return (at + 3) & ~std::size_t{3};
}

// Three 16-bit numbers come before the key. In a root node at 0, the key VS_VERSION_INFO and its
// zero fill bytes 6 to 37, so the value starts at 40, and a binary value of 52 bytes puts the
// children at 92. The end is taken as stated, so callers must check it.
Node node(const std::string& bytes, std::size_t start) {
    Node n{};
    n.start = start;
    n.end = start + le16(bytes, start);
    n.valueLength = le16(bytes, start + 2);
    n.text = le16(bytes, start + 4) == 1;
    std::size_t at = start + 6;
    n.key = narrow(bytes, at, n.end);
    n.value = aligned(at);
    // A text value's length counts its UTF-16 units.
    n.children = aligned(n.value + n.valueLength * (n.text ? 2 : 1));
    return n;
}

std::vector<Node> childrenOf(const std::string& bytes, const Node& parent) {
    std::vector<Node> found;
    for (std::size_t at = parent.children; at + 6 <= parent.end && at + 6 <= bytes.size();) {
        const Node child = node(bytes, at);
        // A length of 0 would hold the loop at the same place for ever, and a child reaching past
        // its parent has a wrong length; the children found before it are kept.
        if (child.end <= at || child.end > parent.end) {
            break;
        }
        found.push_back(child);
        at = aligned(child.end);
    }
    return found;
}

}  // namespace

VersionInfo readVersionInfo(const std::string& resource) {
    VersionInfo info;
    const Node root = node(resource, 0);
    if (root.key != "VS_VERSION_INFO" || root.end > resource.size()) {
        return info;
    }
    // The fixed part: a signature, its version, then the file version's two halves.
    if (root.valueLength >= 52 && le32(resource, root.value) == 0xFEEF04BD) {
        info.fileVersion = static_cast<std::uint64_t>(le32(resource, root.value + 8)) << 32 |
                           le32(resource, root.value + 12);
    }
    for (const Node& block : childrenOf(resource, root)) {
        if (block.key != "StringFileInfo") {
            continue;
        }
        for (const Node& table : childrenOf(resource, block)) {
            for (const Node& string : childrenOf(resource, table)) {
                std::size_t at = string.value;
                // The text ends at its zero or the node's end, whatever valueLength says. All
                // tables share one map, so a name met again replaces the earlier string.
                info.strings[string.key] = narrow(resource, at, string.end);
            }
        }
    }
    return info;
}
