#include "app/data_files.h"

#include <system_error>

#include "platform/platform.h"

namespace {

bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

std::string findDataFile(std::string_view name, const std::filesystem::path& programFolder) {
    std::error_code error;
    std::filesystem::path inWorking = std::filesystem::current_path(error) / name;
    if (error) {
        // A working folder removed from under us: the plain name still reads whatever is there.
        inWorking = name;
    }
    if (present(inWorking) || programFolder.empty()) {
        return pathText(inWorking);
    }
    return pathText(programFolder / name);
}

std::string findDataFile(std::string_view name) {
    return findDataFile(name, programFolder());
}
