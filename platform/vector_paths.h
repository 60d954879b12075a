// The pixel loops' wider copies, chosen once at start-up from the processor's features: one
// choice that every loop follows. Only x86-64 builds by a GCC-compatible compiler carry the
// AVX2 and AVX-512 copies; elsewhere (other processors, the browser build) the plain copy is
// the only one. The choice is a plain variable read at each call, not a loader feature, so it
// works wherever the program runs (ELF, PE and WebAssembly alike).
#pragma once

enum class VectorPath { plain, avx2, avx512 };
inline constexpr int vectorPathCount = 3;

#if defined(__x86_64__) && defined(__GNUC__)
#define X86_VECTOR_PATHS 1
// The instructions each wider copy is compiled for.
#define AVX2_PATH __attribute__((target("avx2")))
#define AVX512_PATH __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vl")))
#else
#define X86_VECTOR_PATHS 0
#endif

// The path the loops take. Zero before start-up has chosen, which is the plain one.
extern VectorPath vectorPath;

// Whether this processor (and the system, which must save the wider registers) runs path.
bool processorHas(VectorPath path);
// Tests and benchmarks take each path in turn; a path the processor lacks is refused (false)
// and the current one stays.
bool useVectorPath(VectorPath path);
// The widest path the processor has: the one start-up chose.
VectorPath widestVectorPath();
const char* vectorPathName(VectorPath path);

// One loop compiled once per path: body is a [[gnu::always_inline]] function, so each copy is
// the whole loop built for its path's instructions.
template <auto body>
struct VectorCopies;

template <typename... Args, void (*body)(Args...)>
struct VectorCopies<body> {
    static void plain(Args... args) { body(args...); }
#if X86_VECTOR_PATHS
    AVX2_PATH static void avx2(Args... args) {
        body(args...);
    }
    AVX512_PATH static void avx512(Args... args) {
        body(args...);
    }
#endif
};

// Runs body's copy for the current path.
template <auto body, typename... Args>
inline void onVectorPath(Args... args) {
#if X86_VECTOR_PATHS
    switch (vectorPath) {
        case VectorPath::avx512:
            VectorCopies<body>::avx512(args...);
            return;
        case VectorPath::avx2:
            VectorCopies<body>::avx2(args...);
            return;
        case VectorPath::plain:
            break;
    }
#endif
    VectorCopies<body>::plain(args...);
}

// The loops' vectors stay inside each copy, so the warning that their passing differs between
// instruction sets does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
