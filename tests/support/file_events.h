// Test support: waiting on what a program does to files, as the kernel tells it (a file made,
// written, read to its end or moved in), and on the program's end, never on a clock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class FileEvents {
  public:
    // Watches paths (folders, or single files), and the folders made in them, from now on.
    explicit FileEvents(const std::vector<std::string>& paths);
    ~FileEvents();
    FileEvents(const FileEvents&) = delete;
    FileEvents& operator=(const FileEvents&) = delete;

    // Waits until done() holds, asking it at once and again after every change and once
    // program has ended (0 or less: no program). False when program ended without it, or
    // when guardSeconds passed: a guard against a hang only, never the expected way out.
    bool waitUntil(pid_t program, const std::function<bool()>& done, double guardSeconds = 60.0);
    // Waits until one of events (inotify's IN_ bits, say IN_CREATE) has happened since the
    // watch began, as waitUntil does.
    bool waitForEvent(std::uint32_t events, pid_t program, double guardSeconds = 60.0);

  private:
    void take();
    int watch_;
    std::map<int, std::string> watching_;
    std::uint32_t seen_ = 0;
};

// waitUntil on a watch of paths begun now: for a state that stays once reached.
bool waitOnFiles(const std::vector<std::string>& paths, pid_t program,
                 const std::function<bool()>& done, double guardSeconds = 60.0);
