// Wider copies of the pixel loops, chosen at load time where the processor has them; the
// default build runs on any x86-64 and builds elsewhere with the plain loops only. Windows
// executables have no load-time choice (ifunc): they run the plain loops.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(_WIN32)
#define WIDE_PATHS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define WIDE_PATHS
#endif

// Vectors never cross a call into another file, so the warning that their calling convention
// differs between the clones does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
