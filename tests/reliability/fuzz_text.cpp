// The invitation text's checker under libFuzzer: any bytes give a report of bounded size and
// never a crash, and a text it passes fits the party's block, every slot ending at its line's
// end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "assets/archive_format.h"
#include "tools/maketext/text_form.h"
#include "tools/partyblock/party_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const textform::Check check = textform::checkText(text);
    if (check.problems.size() > textform::mostProblemsShown ||
        (check.unshown > 0 && check.problems.size() != textform::mostProblemsShown)) {
        __builtin_trap();
    }
    if (check.passed()) {
        // A passed text has no character that could end a slot early.
        for (const char c : text) {
            if (c == archive::lineEnd || c == '\0') {
                __builtin_trap();
            }
        }
        std::string error;
        if (!partyblock::makeBlock("title", 0, 0, text, error)) {
            __builtin_trap();
        }
    }
    return 0;
}
