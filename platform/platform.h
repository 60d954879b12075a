// What the core, the sound kit and the program's start read differently on each system: a file
// that must be a regular one, the program's own folder, the command line, the lines a user is
// told, and the clock the frames are paced by. One file per system beside this face, so that the
// core and the sound kit's player never ask the system themselves.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// A regular file opened for reading, or the reason it was not.
struct RegularFile {
    std::FILE* file = nullptr;
    // Its size when it was opened.
    std::uint64_t size = 0;
    // Set only when file is null: "not a regular file", or the system's own words.
    std::string why;
};

// Opens the null device on each of standard input, output and error the program was started
// without, first thing in main: a file or a connection opened later would otherwise take
// that number, and a line meant for the user would be written into it.
void openMissingStandardStreams();

// Opens path (UTF-8) for reading in binary. Only a regular file is kept, told apart before
// anything waits on it: a FIFO nobody writes, or a device, must not hold the start up.
RegularFile openRegularFile(const char* path);

// The folder of the running program, or an empty path when the system does not tell. Where
// the system names no running program's file, the name it was started by, as commandLine saw
// it, tells the folder when it holds a slash.
std::filesystem::path programFolder();

// A path as UTF-8 text, to open again with openRegularFile or to name in a message.
std::string pathText(const std::filesystem::path& path);

// The program's arguments as UTF-8, argv[0] first, whatever the system's own code page.
std::vector<std::string> commandLine(int argc, char** argv);

// Writes text where the user who started the program reads it: standard output or standard
// error (error set), or, for a program started without a console of its own, the parent's
// console or else a message box. False when the text could not be written whole.
bool tellUser(const std::string& text, bool error);

// One whole line on standard error in one write, so that it never interleaves with others;
// for warnings from threads, never shown in a box. Held instead between holdWarnings and
// sayHeldWarnings.
void warnLine(const std::string& line);

// From now on warnLine keeps its lines instead of writing them, until sayHeldWarnings writes
// them in their order and lets the next ones through: a start-up that fails never says what
// its threads meant for one that worked.
void holdWarnings();
void sayHeldWarnings();

// The system's monotonic clock in nanoseconds from a start of its own: never set back, and the
// same clock the display's refresh times are told in where the system tells them.
std::int64_t monotonicNanoseconds();

// Returns once monotonicNanoseconds() has reached time (at once for a time past), however
// often the wait is interrupted.
void sleepUntil(std::int64_t time);
