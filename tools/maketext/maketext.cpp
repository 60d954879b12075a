// Checks the invitation text and writes the C++ table the scene shows it from. A text that
// breaks the form fails the build with one line per problem: "file:line: what is wrong".
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/maketext/text_form.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: maketext invitation.txt output.cpp\n", stderr);
        return 2;
    }
    const char* inputPath = argv[1];
    const std::string outputPath = argv[2];

    std::ifstream input(inputPath, std::ios::binary);
    if (!input) {
        std::fprintf(stderr, "%s: cannot be read\n", inputPath);
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(input), {}};

    const auto problems = textform::checkText(text);
    for (const auto& problem : problems) {
        std::fprintf(stderr, "%s:%d: %s\n", inputPath, problem.line, problem.what.c_str());
    }
    if (!problems.empty()) {
        return 1;
    }

    // Written aside and renamed, so a failed write never leaves a table the build would keep.
    const std::string partPath = outputPath + ".part";
    {
        std::ofstream output(partPath, std::ios::binary | std::ios::trunc);
        output << textform::generateSource(text);
        if (!output.flush()) {
            std::fprintf(stderr, "%s: cannot be written\n", partPath.c_str());
            return 1;
        }
    }
    if (std::rename(partPath.c_str(), outputPath.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot be written\n", outputPath.c_str());
        return 1;
    }
    return 0;
}
