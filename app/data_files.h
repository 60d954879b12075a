// Where the intro finds the files it reads: the working folder first and, only when that has
// none of the name, the folder of the program itself, so that started from a menu, a file
// manager or any other folder it still reads the data it came with.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The path to read name from, made absolute so that a message can name it. An entry of any
// kind in the working folder counts as there: a broken copy is reported, never passed over.
// When neither folder has the name, the path beside the program, where the data belongs.
std::string findDataFile(std::string_view name);

// The same, with the program's folder given rather than asked of the system; an empty
// programFolder stands for a program whose folder is unknown.
std::string findDataFile(std::string_view name, const std::filesystem::path& programFolder);
