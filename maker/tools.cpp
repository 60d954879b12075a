// The tools in the browser: one program that runs the tool its first argument names with the
// rest of its arguments, each tool's own main compiled under the tool's name.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// xmp.h includes emscripten's header inside its extern "C", where its C++ part cannot be: it
// comes first.
#include <emscripten/emscripten.h>
#include <xmp.h>

#include "assets/archive_format.h"
#include "assets/assets.h"
#include "sound/sound.h"
#include "tools/maketext/text_form.h"
#include "tools/party/files.h"
#include "tools/party/settings.h"
#include "tools/partyblock/party_block.h"

int partyblock_main(int argc, char** argv);
int makedata_main(int argc, char** argv);
int makemodule_main(int argc, char** argv);
int makerelease_main(int argc, char** argv);

namespace {

// previewparty SETTINGS TEXT OUTPUT: the party's block, for the preview to lay into its room
// (maker/preview_party.cpp). The text has been checked by partyblock first; a text that breaks
// the form is refused here too.
int previewParty(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: previewparty SETTINGS TEXT OUTPUT\n", stderr);
        return 2;
    }
    std::string error;
    const auto settings = party::readSettings(argv[1], error);
    const auto text =
        settings ? party::readSource(argv[2], textform::mostTextBytes, error) : std::nullopt;
    if (!text) {
        std::fprintf(stderr, "previewparty: %s\n", error.c_str());
        return 1;
    }
    if (!textform::checkText(*text).passed()) {
        std::fprintf(stderr, "previewparty: %s breaks the text's form\n", argv[2]);
        return 1;
    }
    const party::TextInks inks = party::textInks(*settings);
    const auto block =
        partyblock::makeBlock((*settings)["title"], inks.ink, inks.highlight, *text, error);
    if (!block || !party::writeWhole(argv[3], *block, error)) {
        std::fprintf(stderr, "previewparty: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// settingkeys: the keys a settings file holds, one a line, those that may be left out marked
// with "?" after them, those that may not be empty with "!", so the page's form is the tools'.
int settingKeys(int, char**) {
    const auto marked = [](std::string_view key) {
        for (const std::string_view nonEmpty : party::nonEmptySettingKeys) {
            if (key == nonEmpty) {
                return "!";
            }
        }
        return "";
    };
    for (const std::string_view key : party::settingKeys) {
        std::printf("%.*s%s\n", static_cast<int>(key.size()), key.data(), marked(key));
    }
    for (const std::string_view key : party::optionalSettingKeys) {
        std::printf("%.*s?\n", static_cast<int>(key.size()), key.data());
    }
    return 0;
}

// checkmodule MODULE: whether libxmp, the library every build plays the music with, loads it.
int checkModule(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: checkmodule MODULE\n", stderr);
        return 2;
    }
    std::string error;
    const auto bytes = party::readSource(argv[1], soundModuleByteLimit, error);
    if (!bytes) {
        std::fprintf(stderr, "checkmodule: %s\n", error.c_str());
        return 1;
    }
    const xmp_context context = xmp_create_context();
    const int result =
        xmp_load_module_from_memory(context, bytes->data(), static_cast<long>(bytes->size()));
    if (result == 0) {
        xmp_release_module(context);
    }
    xmp_free_context(context);
    if (result != 0) {
        // In the sound kit's words.
        std::fprintf(
            stderr, "%s: %s\n", argv[1],
            result == -XMP_ERROR_FORMAT ? "not a module the player knows" : "a broken module");
        return 1;
    }
    return 0;
}

// screenshot FRAME OUTPUT: the release's screenshot from one frame of the intro (640 x 480,
// blue, green, red and a zero byte a pixel), written as the capture writes it.
int screenshot(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: screenshot FRAME.bgrx OUTPUT.png\n", stderr);
        return 2;
    }
    std::string error;
    const auto bytes = party::readSource(argv[1], framePixels * sizeof(Pixel), error);
    if (!bytes || bytes->size() != framePixels * sizeof(Pixel)) {
        std::fprintf(stderr, "screenshot: %s\n", bytes ? "not one whole frame" : error.c_str());
        return 1;
    }
    std::vector<Pixel> frame(framePixels);
    std::memcpy(frame.data(), bytes->data(), bytes->size());
    if (!writePng(argv[2], frame.data(), frameWidth, frameHeight)) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

struct Tool {
    std::string_view name;
    int (*main)(int, char**);
};

constexpr Tool tools[] = {
    {"partyblock", partyblock_main}, {"makedata", makedata_main},
    {"makemodule", makemodule_main}, {"makerelease", makerelease_main},
    {"previewparty", previewParty},  {"settingkeys", settingKeys},
    {"checkmodule", checkModule},    {"screenshot", screenshot},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        for (const Tool& tool : tools) {
            if (tool.name == argv[1]) {
                return tool.main(argc - 1, argv + 1);
            }
        }
    }
    std::fputs("usage: maker_tools TOOL ARGUMENTS...\n", stderr);
    return 2;
}
