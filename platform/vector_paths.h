// The pixel loops' wider copies, chosen once at start-up from the processor's features: one
// choice that every loop follows. Only x86-64 builds by a GCC-compatible compiler carry the
// AVX2 and AVX-512 copies; elsewhere (other processors, the browser build) the plain copy is
// the only one. The choice is a plain variable read at each call, not a loader feature, so it
// works wherever the program runs (ELF, PE and WebAssembly alike).
#pragma once

#include <string>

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

// Start-up's choice: the path INVITATION_VECTOR_PATH names ("plain", "avx2" or "avx512") when
// the processor has it, for a machine where a wider path misbehaves or is to be measured;
// otherwise, and when the variable is unset or empty, the widest. Never fails: a word it does
// not know or a path the processor lacks only makes note say so.
struct VectorPathChoice {
    VectorPath path = VectorPath::plain;
    // One line naming the path taken and why, for start-up to tell; empty when nothing asked.
    std::string note;
};
VectorPathChoice chooseVectorPath(const char* asked);
// The choice start-up made from the environment, once, before main: what vectorPath is
// until tests or benchmarks take another path.
const VectorPathChoice& startUpVectorPath();

// Whether this processor (and the system, which must save the wider registers) runs path.
bool processorHas(VectorPath path);
// Tests and benchmarks take each path in turn (and startUpVectorPath().path again after); a path
// the processor lacks is refused (false) and the current one stays.
bool useVectorPath(VectorPath path);
// The widest path the processor has: the one start-up takes unless asked for another.
VectorPath widestVectorPath();
const char* vectorPathName(VectorPath path);

// The bytes one vector register holds on each path: the widest vector a loop should use, since
// a wider one is taken apart through memory.
template <VectorPath path>
inline constexpr int vectorBytes = path == VectorPath::avx512 ? 64
                                   : path == VectorPath::avx2 ? 32
                                                              : 16;

// Marks the pieces of a loop, so each copy holds the whole loop built for its path.
#define PATH_INLINE [[gnu::always_inline]] inline

// Loop is a type with `template <VectorPath path> PATH_INLINE static void run(...)`; each
// path's copy of it is compiled for that path's instructions.
#if X86_VECTOR_PATHS
template <typename Loop, typename... Args>
AVX2_PATH void runOnAvx2(Args... args) {
    Loop::template run<VectorPath::avx2>(args...);
}

template <typename Loop, typename... Args>
AVX512_PATH void runOnAvx512(Args... args) {
    Loop::template run<VectorPath::avx512>(args...);
}
#endif

// Runs Loop's copy for the current path.
template <typename Loop, typename... Args>
inline void onVectorPath(Args... args) {
#if X86_VECTOR_PATHS
    switch (vectorPath) {
        case VectorPath::avx512:
            runOnAvx512<Loop>(args...);
            return;
        case VectorPath::avx2:
            runOnAvx2<Loop>(args...);
            return;
        case VectorPath::plain:
            break;
    }
#endif
    Loop::template run<VectorPath::plain>(args...);
}

// The loops' vectors stay inside each copy, so the warning that their passing differs between
// instruction sets does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
