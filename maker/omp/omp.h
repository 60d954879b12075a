// The tools in the browser run on one thread and have no OpenMP: the one call they make of it,
// asking for one thread so that the quantiser's sums run in one order, is already so.
#pragma once

inline void omp_set_num_threads(int) {}
