#include "display/display.h"

PixelConverter selectConverter(int, unsigned long, unsigned long, unsigned long) { return nullptr; }
