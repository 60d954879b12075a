// A party's block, from its settings (the title, the inks) and its invitation text:
//   partyblock source SETTINGS INVITATION.TXT OUTPUT.cpp
//       writes the C++ source that builds the block into a program;
//   partyblock fill SETTINGS INVITATION.TXT PROGRAM OUTPUT [TITLE.png]
//       writes PROGRAM with its block replaced by the party's to OUTPUT, with PROGRAM's mode;
//       a Windows program gets the party's icon, made from TITLE.png (the title picture as
//       makedata's preview shows it), and version information too, written over all its
//       resources, and its checksum set again;
//   partyblock room ROOM.bin
//       writes the room the Windows program's build reserves for those resources.
// A text that breaks the form fails with one line per problem: "file:line:column: what is wrong".
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "tools/maketext/text_form.h"
#include "tools/party/files.h"
#include "tools/party/settings.h"
#include "tools/partyblock/party_block.h"
#include "tools/windows/resources.h"

namespace {

// Far above the largest program built (a few megabytes).
constexpr std::uintmax_t mostProgramBytes = std::uintmax_t{1} << 30;
// Far beyond any title picture the build makes.
constexpr std::uintmax_t mostPictureBytes = 64u << 20;

bool fail(const std::string& what) {
    std::fprintf(stderr, "partyblock: %s\n", what.c_str());
    return false;
}

// The text's problems, each on its own line, as the text's checker words them.
bool textHasTheForm(const char* path, std::string_view text) {
    const textform::Check check = textform::checkText(text);
    for (const auto& problem : check.problems) {
        if (problem.column > 0) {
            std::fprintf(stderr, "%s:%d:%d: %s\n", path, problem.line, problem.column,
                         problem.what.c_str());
        } else {
            std::fprintf(stderr, "%s:%d: %s\n", path, problem.line, problem.what.c_str());
        }
    }
    if (check.unshown > 0) {
        std::fprintf(stderr, "%s: and %ld more problems\n", path, check.unshown);
    }
    return check.passed();
}

struct Party {
    party::Settings settings;
    std::string block;
};

// The settings' problem and the text's are both told, so that one run names every file to
// mend.
std::optional<Party> readParty(const char* settingsPath, const char* textPath) {
    std::string error;
    const auto settings = party::readSettings(settingsPath, error);
    if (!settings) {
        fail(error);
    }
    const auto text = party::readSource(textPath, textform::mostTextBytes, error);
    if (!text) {
        fail(error);
    }
    if (!text || !textHasTheForm(textPath, *text) || !settings) {
        return std::nullopt;
    }
    const party::TextInks inks = party::textInks(*settings);
    auto block =
        partyblock::makeBlock((*settings)["title"], inks.ink, inks.highlight, *text, error);
    if (!block) {
        fail(std::string(settingsPath) + ": " + error);
        return std::nullopt;
    }
    return Party{*settings, std::move(*block)};
}

// A Windows program's resources are the party's too: written first, since the block's filler
// sets the checksum for the whole file.
bool fillResources(std::string& program, const party::Settings& settings, const char* programPath,
                   const char* titlePath) {
    if (!winres::isWindowsProgram(program)) {
        return true;
    }
    if (titlePath == nullptr) {
        return fail(std::string(programPath) +
                    ": a Windows program's icon is made from the title picture: give TITLE.png");
    }
    std::string error;
    const auto title = party::readSource(titlePath, mostPictureBytes, error);
    const auto resources =
        title ? winres::partyResources(settings, *title, titlePath, error) : std::nullopt;
    if (!resources) {
        return fail(error);
    }
    if (!winres::writeResources(program, *resources, error)) {
        return fail(std::string(programPath) + ": " + error);
    }
    return true;
}

bool fill(const char* settings, const char* text, const char* programPath, const char* output,
          const char* title) {
    const auto made = readParty(settings, text);
    if (!made) {
        return false;
    }
    std::string error;
    auto program = party::readSource(programPath, mostProgramBytes, error);
    if (!program) {
        return fail(error);
    }
    // Taken before writing: OUTPUT may be PROGRAM itself.
    std::error_code failed;
    const auto mode = std::filesystem::status(programPath, failed).permissions();
    if (!fillResources(*program, made->settings, programPath, title)) {
        return false;
    }
    if (!partyblock::fillBlock(*program, made->block, error)) {
        return fail(std::string(programPath) + ": " + error);
    }
    if (!party::writeWhole(output, *program, error)) {
        return fail(error);
    }
    std::filesystem::permissions(output, mode, failed);
    return !failed || fail(std::string(output) + ": cannot set its mode: " + failed.message());
}

}  // namespace

int main(int argc, char** argv) {
    openMissingStandardStreams();
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (!(mode == "source" && argc == 5) && !(mode == "fill" && (argc == 6 || argc == 7)) &&
        !(mode == "room" && argc == 3)) {
        std::fputs(
            "usage: partyblock source SETTINGS INVITATION.TXT OUTPUT.cpp | "
            "partyblock fill SETTINGS INVITATION.TXT PROGRAM OUTPUT [TITLE.png] | "
            "partyblock room ROOM.bin\n",
            stderr);
        return 2;
    }
    std::string error;
    if (mode == "room") {
        if (!party::writeWhole(argv[2], std::string(winres::roomBytes(), '\0'), error)) {
            fail(error);
            return 1;
        }
        return 0;
    }
    if (mode == "fill") {
        return fill(argv[2], argv[3], argv[4], argv[5], argc == 7 ? argv[6] : nullptr) ? 0 : 1;
    }
    const auto made = readParty(argv[2], argv[3]);
    if (!made) {
        return 1;
    }
    if (!party::writeWhole(argv[4], partyblock::blockSource(made->block), error)) {
        fail(error);
        return 1;
    }
    return 0;
}
