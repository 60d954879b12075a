// Packs a folder as the release's archives:
//   packrelease [--executable NAME]... FOLDER OUTPUT...
//   packrelease --check-time   only checks SOURCE_DATE_EPOCH, so that a release can refuse
//                              it before it removes anything
// Each OUTPUT ending in .zip or .tar.gz gets FOLDER under its own name with everything in it,
// every entry dated SOURCE_DATE_EPOCH (1 January 2026 when it is not set), mode 644, or 755
// for a folder and for each NAME (a path inside FOLDER), owned by 0:0. The modes and times
// the files have on disk play no part, so the same files give the same bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/pack/pack.h"
#include "tools/party/files.h"

namespace {

namespace fs = std::filesystem;

// Far above the largest file a release holds (the page, a few megabytes).
constexpr std::uintmax_t mostFileBytes = std::uintmax_t{1} << 30;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "packrelease: %s\n", what.c_str());
    return 1;
}

// Everything in folder as entries under top; an empty folder is an entry of its own.
bool readFolder(const fs::path& folder, const std::string& top, std::vector<pack::Entry>& entries,
                std::string& error) {
    std::error_code failed;
    fs::recursive_directory_iterator it(folder, failed), end;
    for (; !failed && it != end; it.increment(failed)) {
        const fs::path& path = it->path();
        const std::string name = top + "/" + fs::relative(path, folder).generic_string();
        const fs::file_status status = it->symlink_status(failed);
        if (failed) {
            break;
        }
        if (fs::is_directory(status)) {
            if (fs::is_empty(path, failed)) {
                entries.push_back({name, {}, false, true});
            }
        } else if (fs::is_regular_file(status)) {
            auto bytes = party::readSource(path, mostFileBytes, error);
            if (!bytes) {
                return false;
            }
            entries.push_back({name, std::move(*bytes)});
        } else {
            error = pathText(path) + ": neither a file nor a folder, which a release cannot hold";
            return false;
        }
    }
    if (failed) {
        error = pathText(folder) + ": " + failed.message();
        return false;
    }
    return true;
}

// The archives' time: SOURCE_DATE_EPOCH, or the default where it is not set.
std::optional<std::int64_t> archiveTime(std::string& error) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr) {
        return pack::defaultEpoch;
    }
    return pack::parseEpoch(text, error);
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    std::string error;
    if (argc == 2 && std::string(argv[1]) == "--check-time") {
        return archiveTime(error) ? 0 : fail(error);
    }
    std::set<std::string> executables;
    int at = 1;
    for (; at + 1 < argc && std::string(argv[at]) == "--executable"; at += 2) {
        executables.insert(argv[at + 1]);
    }
    if (argc - at < 2) {
        std::fputs("usage: packrelease [--executable NAME]... FOLDER OUTPUT.zip|OUTPUT.tar.gz...\n",
                   stderr);
        return 2;
    }
    std::vector<std::string> outputs(argv + at + 1, argv + argc);
    for (const std::string& output : outputs) {
        if (!endsWith(output, ".zip") && !endsWith(output, ".tar.gz")) {
            return fail(output + ": the name ends in neither .zip nor .tar.gz");
        }
    }

    const auto time = archiveTime(error);
    if (!time) {
        return fail(error);
    }
    const std::int64_t epoch = *time;

    const fs::path folder = fs::path(argv[at]).lexically_normal();
    std::error_code failed;
    if (!fs::is_directory(folder, failed)) {
        return fail(pathText(folder) + ": not a folder");
    }
    const std::string top =
        (folder.has_filename() ? folder.filename() : folder.parent_path().filename())
            .generic_string();
    std::vector<pack::Entry> entries;
    if (!readFolder(folder, top, entries, error)) {
        return fail(error);
    }
    for (pack::Entry& entry : entries) {
        if (executables.erase(entry.path.substr(top.size() + 1)) > 0) {
            entry.executable = true;
        }
    }
    if (!executables.empty()) {
        return fail(pathText(folder / *executables.begin()) + ": no such file to mark executable");
    }

    for (const std::string& output : outputs) {
        const auto archive = endsWith(output, ".zip") ? pack::makeZip(entries, epoch, error)
                                                      : pack::makeTarGz(entries, epoch, error);
        if (!archive) {
            return fail(error);
        }
        if (!party::writeWhole(output, *archive, error)) {
            return fail(error);
        }
    }
    return 0;
}
