#include "platform/vector_paths.h"

VectorPath vectorPath = widestVectorPath();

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
