#include "assets/assets.h"

bool writePng(const char*, const Pixel*, int, int) { return false; }
