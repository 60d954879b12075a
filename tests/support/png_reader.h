// PNG files read back by libspng for the tests of what writes them.
#pragma once

#include <filesystem>
#include <vector>

#include "assets/assets.h"

struct PngPicture {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;  // row 0 at the top; empty when the file is no 8-bit RGB PNG
};

PngPicture readPng(const std::filesystem::path& path);
