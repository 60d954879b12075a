// What a shell command prints on its standard output, for tests that read a tool's listing
// (unzip, tar, readelf) as a person would.
#pragma once

#include <string>

// The command's standard output; its exit status goes to status when asked, -1 when it did not
// exit by itself.
std::string commandOutput(const std::string& command, int* status = nullptr);
