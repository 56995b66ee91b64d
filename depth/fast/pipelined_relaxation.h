#pragma once

#include <cstdint>

#include "depth/fast/band_relaxation.h"
#include "depth/grid.h"
#include "support/thread_pool.h"

// Runs `sweeps` in-place over-relaxation sweeps of u against f: the same
// floating-point operations, in the same order per node, as `sweeps` calls of
// relaxGridSweep (depth/plain_relaxation.h), and so the same values bit for bit.
//
// The rows are taken in bands (see depth/fast/band_relaxation.h). Sweep k
// runs one band behind sweep k - 1, so that a thread relaxes a band for
// several sweeps while it is in cache and has several independent chains of
// work at once; runs of consecutive sweeps each follow the one before it
// band by band. A wide level is also cut into a few pieces of columns, each
// with runs of its own, a stage behind the piece on its left. The pool's
// threads take the runs in order as they come free.
void relaxSweepsPipelined(Grid& u, const Grid& f, int32_t sweeps, ThreadPool& pool, BandKernel kernel);
// The same with the kernel bandKernelForLevel chooses.
void relaxSweepsPipelined(Grid& u, const Grid& f, int32_t sweeps, ThreadPool& pool);

// The kernel that relaxes a level of side n fastest on `threads` threads:
// the widest the processor runs, but four lanes rather than eight on more
// than a few threads; the forced one while a ForcedBandKernel lives.
// Every kernel gives the same values; only the time differs.
BandKernel bandKernelForLevel(int32_t n, int32_t threads);

// The smallest level side the pipeline takes on: smaller levels, whose bands
// would be mostly edges, are relaxed faster by plain sweeps.
constexpr int32_t minimumPipelinedSide = 17;
