// Checks the invitation text and writes the C++ table the scene shows it from. A text that
// breaks the form fails the build with one line per problem: "file:line:column: what is wrong".
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "tools/maketext/text_form.h"
#include "tools/party/files.h"

int main(int argc, char** argv) {
    openMissingStandardStreams();
    if (argc != 3) {
        std::fputs("usage: maketext invitation.txt output.cpp\n", stderr);
        return 2;
    }
    const char* inputPath = argv[1];
    std::string error;
    const auto text = party::readSource(inputPath, textform::mostTextBytes, error);
    if (!text) {
        std::fprintf(stderr, "maketext: %s\n", error.c_str());
        return 1;
    }

    const textform::Check check = textform::checkText(*text);
    for (const auto& problem : check.problems) {
        if (problem.column > 0) {
            std::fprintf(stderr, "%s:%d:%d: %s\n", inputPath, problem.line, problem.column,
                         problem.what.c_str());
        } else {
            std::fprintf(stderr, "%s:%d: %s\n", inputPath, problem.line, problem.what.c_str());
        }
    }
    if (check.unshown > 0) {
        std::fprintf(stderr, "%s: and %ld more problems\n", inputPath, check.unshown);
    }
    if (!check.passed()) {
        return 1;
    }
    if (!party::writeWhole(argv[2], textform::generateSource(*text), error)) {
        std::fprintf(stderr, "maketext: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
