/*
 * Wraps the packer in C functions that pass plain pointers, numbers and 0 or 1. A caller fills a
 * ReleaseArchive with entries, packs it as often as it likes, since packing leaves the list
 * unchanged, and frees it. The packed bytes and the error text live in two variables shared by all
 * archives, so a later pack replaces what an earlier one made.
 */
#include "tools/release_api/release_api.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/pack/pack.h"

struct ReleaseArchive {
    std::vector<pack::Entry> entries;
};

namespace {

std::string result;
std::string error;

// Takes the packer's answer. When it is empty, error stays as it is, because the packer was handed
// that same string to fill in.
int made(std::optional<std::string> bytes) {
    if (!bytes) {
        result.clear();
        return 0;
    }
    result = std::move(*bytes);
    error.clear();
    return 1;
}

int failed(std::string why) {
    result.clear();
    error = std::move(why);
    return 0;
}

}  // namespace

extern "C" {

const unsigned char* release_result(void) {
    return reinterpret_cast<const unsigned char*>(result.data());
}

size_t release_result_size(void) {
    return result.size();
}

const char* release_error(void) {
    return error.c_str();
}

double release_default_epoch(void) {
    return static_cast<double>(pack::defaultEpoch);
}

int release_parse_epoch(const char* text, double* epoch) {
    if (text == nullptr || epoch == nullptr) {
        return failed("no SOURCE_DATE_EPOCH given");
    }
    const auto parsed = pack::parseEpoch(text, error);
    if (!parsed) {
        result.clear();
        return 0;
    }
    *epoch = static_cast<double>(*parsed);
    return 1;
}

ReleaseArchive* release_archive_new(void) {
    return new ReleaseArchive;
}

int release_archive_add(ReleaseArchive* archive, const char* path, const unsigned char* bytes,
                        size_t size, int executable) {
    // Null bytes pass only with size 0, which packs an empty file.
    if (archive == nullptr || path == nullptr || (bytes == nullptr && size > 0)) {
        return failed("a file to pack needs an archive, a path and its bytes");
    }
    archive->entries.push_back(
        {path, std::string(reinterpret_cast<const char*>(bytes), size), executable != 0});
    return 1;
}

int release_archive_pack(const ReleaseArchive* archive, int kind, double epoch) {
    if (archive == nullptr || (kind != RELEASE_ZIP && kind != RELEASE_TAR_GZ)) {
        return failed("packing needs an archive, and RELEASE_ZIP or RELEASE_TAR_GZ");
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused before the
    // cast to an integer. The floor test refuses fractions such as 0.5 seconds.
    if (!(epoch >= static_cast<double>(pack::firstEpoch) &&
          epoch <= static_cast<double>(pack::lastEpoch)) ||
        epoch != std::floor(epoch)) {
        return failed("the time is outside the times a zip holds (1980 to 2107)");
    }
    const auto seconds = static_cast<std::int64_t>(epoch);
    return made(kind == RELEASE_ZIP ? pack::makeZip(archive->entries, seconds, error)
                                    : pack::makeTarGz(archive->entries, seconds, error));
}

void release_archive_free(ReleaseArchive* archive) {
    // Null is allowed here: deleting it does nothing.
    delete archive;
}

}  // extern "C"
