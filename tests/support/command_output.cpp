/*
 * Runs a command through the shell, collects what its pipe delivers until the end, and only then
 * reaps it and decodes its wait status.
 */
#include "tests/support/command_output.h"

#include <sys/wait.h>

#include <cstdio>

std::string commandOutput(const std::string& command, int* status) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return text;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        // Appended by length, so zero bytes in the output survive.
        text.append(buffer, n);
    }
    const int result = pclose(pipe);
    if (status != nullptr) {
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }
    return text;
}
