#include "platform/vector_paths.h"

#include <cstdlib>
#include <string_view>

namespace {

constexpr VectorPath everyPath[] = {VectorPath::plain, VectorPath::avx2, VectorPath::avx512};

// The asked word as a line shows it: printable ASCII as it is, every other byte as \xNN, so
// that a hostile value never reaches the terminal as a command; cut short past a word's length.
std::string shownWord(std::string_view word) {
    constexpr std::size_t longest = 24;
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : word.substr(0, longest)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            shown += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
        }
    }
    return word.size() > longest ? shown + "..." : shown;
}

}  // namespace

VectorPathChoice chooseVectorPath(const char* asked) {
    const VectorPath widest = widestVectorPath();
    if (asked == nullptr || *asked == '\0') {
        return {widest, {}};
    }
    const std::string taken =
        std::string("; the pixel loops take the ") + vectorPathName(widest) + " path.";
    for (const VectorPath path : everyPath) {
        if (std::string_view(asked) != vectorPathName(path)) {
            continue;
        }
        if (!processorHas(path)) {
            return {widest, std::string("INVITATION_VECTOR_PATH: this processor has no ") +
                                vectorPathName(path) + " path" + taken};
        }
        return {path, std::string("INVITATION_VECTOR_PATH: the pixel loops take the ") +
                          vectorPathName(path) + " path."};
    }
    return {widest, "INVITATION_VECTOR_PATH: \"" + shownWord(asked) +
                        "\" is none of plain, avx2 and avx512" + taken};
}

const VectorPathChoice& startUpVectorPath() {
    // Made on first use, so that it is whole whichever file's start-up asks first.
    static const VectorPathChoice choice = chooseVectorPath(std::getenv("INVITATION_VECTOR_PATH"));
    return choice;
}

VectorPath vectorPath = startUpVectorPath().path;

bool processorHas(VectorPath path) {
#if X86_VECTOR_PATHS
    // This may run before the runtime's own constructors have read the processor's features.
    __builtin_cpu_init();
    switch (path) {
        case VectorPath::avx512:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512vl");
        case VectorPath::avx2:
            return __builtin_cpu_supports("avx2");
        case VectorPath::plain:
            return true;
    }
    return false;
#else
    return path == VectorPath::plain;
#endif
}

VectorPath widestVectorPath() {
    return processorHas(VectorPath::avx512) ? VectorPath::avx512
           : processorHas(VectorPath::avx2) ? VectorPath::avx2
                                            : VectorPath::plain;
}

bool useVectorPath(VectorPath path) {
    if (!processorHas(path)) {
        return false;
    }
    vectorPath = path;
    return true;
}

const char* vectorPathName(VectorPath path) {
    switch (path) {
        case VectorPath::avx512:
            return "avx512";
        case VectorPath::avx2:
            return "avx2";
        case VectorPath::plain:
            return "plain";
    }
    return "?";
}
