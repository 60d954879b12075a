// How every platform's sound reads a module: a regular file only, opened without waiting (a
// pipe or a device under the name must not hold anything up), whole into memory and only up to
// soundModuleByteLimit, whatever its size said when it was opened.
#pragma once

#include <string>
#include <vector>

// The file's bytes, or false with why: the system's words, "not a regular file", "larger than
// 64 MB", "an empty file" or "no memory to read it".
bool readModuleFile(const char* fileName, std::vector<unsigned char>& bytes, std::string& why);
