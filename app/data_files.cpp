#include "app/data_files.h"

#include <system_error>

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
        return inWorking.string();
    }
    return (programFolder / name).string();
}

std::string findDataFile(std::string_view name) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return findDataFile(name, error ? std::filesystem::path() : program.parent_path());
}
