/*
 * Makes a uniquely named folder that serves as the home of a started program, and removes it when
 * the object ends. The sound configuration is written by the constructor, so it is there before
 * start can run anything. The program's output goes to a file in the same folder, so the object
 * has to outlive what it started.
 */
#include "tests/support/scratch_home.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), {}};
}

ScratchHome::ScratchHome(const std::string& asoundrc) {
    std::string pattern = (fs::temp_directory_path() / "home_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw fs::filesystem_error("cannot make a scratch folder", pattern,
                                   std::error_code(errno, std::generic_category()));
    }
    path_ = pattern;
    std::string config = asoundrc;
    // Each turn searches from the beginning until no mark is left, so the folder's path must not
    // contain the mark itself.
    for (std::size_t at; (at = config.find("@HOME@")) != std::string::npos;) {
        config.replace(at, 6, path_);
    }
    std::ofstream(path_ + "/.asoundrc", std::ios::binary) << config;
}

ScratchHome::~ScratchHome() {
    // With an error code given, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchHome::copyIn(const std::string& source) const {
    fs::copy_file(source, fs::path(path_) / fs::path(source).filename());
}

pid_t ScratchHome::start(const std::string& program, const std::string& display,
                         std::vector<std::string> environment, const std::string& workingFolder,
                         const std::vector<std::string>& arguments) const {
    environment.push_back("HOME=" + path_);
    environment.push_back("XDG_CONFIG_HOME=" + path_ + "/.config");
    return startProgram(program, workingFolder.empty() ? path_ : workingFolder, display,
                        printedPath(), environment, arguments);
}
