// Test support: a scratch folder that a program under test gets as its HOME, so that its
// .asoundrc routes the default sound device, and that keeps what the program prints.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

// An .asoundrc whose default device takes the sound and keeps none of it.
inline const char* const nullSoundDevice = "pcm.!default { type null }\n";

class ScratchHome {
  public:
    // Every "@HOME@" in asoundrc stands for the folder's path.
    explicit ScratchHome(const std::string& asoundrc = nullSoundDevice);
    // Removes the folder with everything in it.
    ~ScratchHome();
    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

    const std::string& path() const { return path_; }
    // Copies the file at source into the folder, under its own name.
    void copyIn(const std::string& source) const;

    // Starts program in workingFolder (this folder when empty) with this HOME, its
    // XDG_CONFIG_HOME inside it, DISPLAY set to display (unset when empty), the extra
    // environment and the arguments; what it prints goes to printed().
    pid_t start(const std::string& program, const std::string& display,
                std::vector<std::string> environment = {}, const std::string& workingFolder = {},
                const std::vector<std::string>& arguments = {}) const;
    std::string printed() const { return readFile(printedPath()); }
    std::string printedPath() const { return path_ + "/printed.txt"; }

  private:
    std::string path_;
};
