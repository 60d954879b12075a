// warnLine on every system: a line is written at once, or held while the program's start-up
// has not yet worked, so that a start-up that fails (a display the intro cannot use) says
// nothing its threads meant for one that worked, such as the sound's "plays on silently".
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/system_warning.h"

namespace {

std::mutex lock;
bool holding = false;
std::vector<std::string> held;

}  // namespace

void holdWarnings() {
    const std::lock_guard<std::mutex> guard(lock);
    holding = true;
}

void sayHeldWarnings() {
    const std::lock_guard<std::mutex> guard(lock);
    holding = false;
    for (const std::string& line : held) {
        writeWarningLine(line);
    }
    held.clear();
}

void warnLine(const std::string& line) {
    const std::lock_guard<std::mutex> guard(lock);
    if (holding) {
        held.push_back(line);
        return;
    }
    writeWarningLine(line);
}
