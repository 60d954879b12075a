// What each system's file gives held_warnings.cpp: one whole line written where warnings go,
// in one write so that it never interleaves with others, never shown in a box.
#pragma once

#include <string>

void writeWarningLine(const std::string& line);
