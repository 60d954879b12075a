// Test support: a wine prefix of a test's own, made in a scratch folder, whose wineserver (and
// every service it started) is ended with `wineserver -k` for that prefix and whose folder is
// removed when the test is done.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class WinePrefix {
  public:
    // Made with wineboot on display (none when empty); sound goes to ALSA, so that a test's
    // .asoundrc routes it. ready() tells whether that worked.
    explicit WinePrefix(const std::string& display);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    bool ready() const { return ready_; }
    const std::string& path() const { return path_; }
    // The environment a program run in this prefix needs, quiet and without asking for the
    // parts Debian's wine lacks.
    std::vector<std::string> environment() const;
    // The arguments for /usr/bin/wine that run program with arguments.
    static std::vector<std::string> run(const std::string& program,
                                        const std::vector<std::string>& arguments);

  private:
    std::string path_;
    bool ready_ = false;
};

inline const char* const wineProgram = "/usr/bin/wine";
