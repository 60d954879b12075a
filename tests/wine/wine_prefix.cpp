/*
 * Makes a throwaway wine prefix in the temporary directory, and on destruction stops its server
 * before deleting it; each tool run takes its environment from path_, so that is set first.
 */
#include "tests/wine/wine_prefix.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "tests/support/xvfb.h"

namespace fs = std::filesystem;

namespace {

// Runs a wine tool in the prefix and waits for it; its exit status.
int runTool(const std::string& display, const std::vector<std::string>& environment,
            const std::string& tool, const std::vector<std::string>& arguments) {
    const pid_t pid = startProgram(tool, "/", display, "/dev/null", environment, arguments);
    return waitForExit(pid, 120.0);
}

}  // namespace

WinePrefix::WinePrefix(const std::string& display) {
    std::string pattern = (fs::temp_directory_path() / "wine_XXXXXX").string();
    // Fills in the six X's in place; on failure path_ stays empty and the destructor has nothing
    // to undo.
    if (mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    path_ = pattern;
    const std::vector<std::string> env = environment();
    // The registry is written only once wineboot has ended with 0.
    ready_ = runTool(display, env, "/usr/bin/wineboot", {"--init"}) == 0 &&
             runTool(display, env, wineProgram,
                     {"reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Audio", "/d", "alsa",
                      "/f"}) == 0;
}

WinePrefix::~WinePrefix() {
    if (path_.empty()) {
        return;
    }
    // Ending the server by its pid would leave its services running.
    runTool("", environment(), "/usr/bin/wineserver", {"-k"});
    // With an error code remove_all reports failure without throwing, which would end the program
    // from a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> WinePrefix::environment() const {
    // Silences wine's debug messages, which would spoil exact checks of printed output; the empty
    // override disables both libraries.
    return {"WINEPREFIX=" + path_, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

std::vector<std::string> WinePrefix::run(const std::string& program,
                                         const std::vector<std::string>& arguments) {
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}
