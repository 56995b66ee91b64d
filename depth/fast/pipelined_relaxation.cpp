#include "depth/fast/pipelined_relaxation.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>

#include "depth/plain_relaxation.h"
#include "support/allocation.h"
#include "support/cache_size.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// A thread relaxes up to this many consecutive sweeps together, each one band
// behind the one before, while the bands are in its cache. Each sweep is a
// chain of dependent steps, and a thread hides their latency the better the
// more of them it interleaves; and each band is copied into the ring and
// back once per run, so longer runs copy less per sweep.
constexpr int32_t maximumRunSweeps = maximumVisits;
// A run of at least this many sweeps is always allowed, even where its ring
// outgrows the cache: fewer chains would leave a thread waiting on latency.
constexpr int32_t minimumRunSweeps = 4;

// Bytes of band buffers a thread's ring may take: the second-level cache of
// one core, less a sixteenth for the level's rows passing through.
int64_t ringBytes() {
    static const int64_t bytes = secondLevelCacheBytes() / 16 * 15;
    return bytes;
}

// Threads beyond which the four-lane kernel relaxes a level faster than the
// eight-lane one (bandKernelForLevel).
constexpr int32_t mostThreadsOfEightLanes = 4;
// Bands per thread below which the hand-over costs more than it brings.
constexpr int32_t bandsPerThread = 2;
// Levels below this side stay on the calling thread: waking other threads
// would cost more than their share of the sweeps.
constexpr int32_t minimumThreadedSide = 129;

struct alignas(64) Progress {
    // Bands the run of sweeps has finished and written back, from the first.
    std::atomic<int32_t> bandsDone{0};
};

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

void waitFor(const Progress& previous, int32_t bands) {
    int spins = 0;
    while (previous.bandsDone.load(std::memory_order_acquire) < bands) {
        if (++spins < 4096) {
            pause();
        } else {
            std::this_thread::yield();
        }
    }
}

// Buffers of the bands one run of sweeps has in hand: a ring of skewed
// copies of U and F (see depth/fast/band_relaxation.h). Each thread relaxes
// in a ring of its own, which stays in its cache; runs hand bands on through
// the level's rows.
struct BandRing {
    std::unique_ptr<float[]> u;
    std::unique_ptr<float[]> f;
};

struct Pipeline {
    Grid* u = nullptr;
    const Grid* f = nullptr;
    BandKernel kernel{};
    int32_t n = 0;
    double h = 0.0;
    int32_t bandCount = 0;  // bands of `lanes` rows, then the level's last row as a band of its own
    int32_t sweeps = 0;
    int32_t runCount = 0;          // a run's sweeps go to one thread
    int32_t ringBands = 0;         // bands a run has in hand at once
    int64_t bandFloats = 0;        // floats of one band buffer
    Progress* progress = nullptr;  // one per run
    BandRing* rings = nullptr;     // one per thread

    // The sweeps are shared out evenly: run r takes [firstSweep(r), firstSweep(r + 1)).
    int32_t firstSweep(int32_t run) const {
        return static_cast<int32_t>(static_cast<int64_t>(sweeps) * run / runCount);
    }

    int32_t firstRow(int32_t band) const { return band * kernel.lanes; }
    int32_t rowsOf(int32_t band) const { return band + 1 < bandCount ? kernel.lanes : 1; }
    float* ringU(const BandRing& ring, int32_t band) const { return ring.u.get() + (band % ringBands) * bandFloats; }
    float* ringF(const BandRing& ring, int32_t band) const { return ring.f.get() + (band % ringBands) * bandFloats; }

    // Copies band's rows of U and F into the ring, skewed.
    void take(const BandRing& ring, int32_t band) const {
        const float* rowsU[maximumLanes];
        const float* rowsF[maximumLanes];
        for (int32_t r = 0; r < rowsOf(band); ++r) {
            rowsU[r] = (*u)[firstRow(band) + r].data();
            rowsF[r] = (*f)[firstRow(band) + r].data();
        }
        kernel.take(rowsU, rowsF, rowsOf(band), n, ringU(ring, band), ringF(ring, band));
    }

    // Writes band's U back from the ring into its rows.
    void giveBack(const BandRing& ring, int32_t band) const {
        float* rowsU[maximumLanes];
        for (int32_t r = 0; r < rowsOf(band); ++r) rowsU[r] = (*u)[firstRow(band) + r].data();
        kernel.giveBack(ringU(ring, band), rowsOf(band), n, rowsU);
    }

    BandVisit visit(const BandRing& ring, int32_t band) const {
        BandVisit v{};
        v.u = ringU(ring, band);
        v.f = ringF(ring, band);
        v.above = band > 0 ? ringU(ring, band - 1) : nullptr;
        v.below = band + 1 < bandCount ? ringU(ring, band + 1) : nullptr;
        v.rows = rowsOf(band);
        return v;
    }
};

// One run of sweeps: at stage s, sweep k of the run visits band s - k. A band
// is taken into the ring one stage before the run's first sweep reaches it,
// once the previous run has given it back, and given back when the run's
// last sweep has left it; it stays in the ring one stage more, as the band
// above the last sweep's next one.
void relaxRun(const Pipeline& p, int32_t run, const BandRing& ring) {
    const int32_t runSweeps = p.firstSweep(run + 1) - p.firstSweep(run);
    const Progress* previous = run > 0 ? &p.progress[run - 1] : nullptr;
    Progress& own = p.progress[run];
    const int32_t steps = p.n + p.kernel.lanes - 1;
    if (previous) waitFor(*previous, 1);
    p.take(ring, 0);
    BandVisit visits[maximumVisits];
    for (int32_t stage = 0; stage < p.bandCount + runSweeps - 1; ++stage) {
        if (stage + 1 < p.bandCount) {
            // Band stage + 1 comes into the ring from the level's rows, so the
            // previous run must have given it back: bands 0 .. stage + 1,
            // stage + 2 of them.
            if (previous) waitFor(*previous, stage + 2);
            p.take(ring, stage + 1);
        }
        int32_t visitCount = 0;
        for (int32_t k = 0; k < runSweeps; ++k) {
            const int32_t band = stage - k;
            if (band < 0) break;
            if (band < p.bandCount) visits[visitCount++] = p.visit(ring, band);
        }
        p.kernel.relax(visits, visitCount, p.n, p.h, 0, steps);
        const int32_t finished = stage - (runSweeps - 1);
        if (finished >= 0) {
            p.giveBack(ring, finished);
            // Publishes the rows just given back: the next run's acquire load
            // in waitFor sees them written before it takes the band.
            own.bandsDone.store(finished + 1, std::memory_order_release);
        }
    }
}

// Sets to +0.0 the slots of a band buffer in which some lane holds no column
// of the level (slots 0 .. lanes - 1 and n + 1 .. n + lanes): the kernels
// read them as the neighbours beyond the first and last columns. Taking a
// band writes only its columns, so they keep +0.0 while the ring is in use.
void clearBandPadding(float* band, int32_t n, int32_t lanes) {
    std::fill(band, band + lanes * lanes, 0.0f);
    std::fill(band + (n + 1) * lanes, band + static_cast<int64_t>(bandSlots(n, lanes)) * lanes, 0.0f);
}

// Plain sweeps, for small levels and when the pipeline's buffers cannot be
// allocated.
void relaxInOrder(Grid& u, const Grid& f, int32_t sweeps) {
    for (int32_t k = 0; k < sweeps; ++k) relaxGridSweep(u, f);
}

}  // namespace

void relaxSweepsPipelined(Grid& u, const Grid& f, int32_t sweeps, ThreadPool& pool, BandKernel kernel) {
    const int32_t n = u.side();
    if (sweeps <= 0 || n < 2 || f.side() != n) return;
    // Bands of `lanes` rows and the last row alone: n - 1 must be a multiple of lanes.
    if (n < minimumPipelinedSide || (n - 1) % kernel.lanes != 0) {
        relaxInOrder(u, f, sweeps);
        return;
    }

    Pipeline p;
    p.u = &u;
    p.f = &f;
    p.kernel = kernel;
    p.n = n;
    p.h = 1.0 / static_cast<double>(n - 1);
    p.bandCount = (n - 1) / kernel.lanes + 1;
    p.sweeps = sweeps;

    // Sweeps go to the threads in runs of consecutive sweeps, one run per
    // thread and round, in as few rounds as keep the runs within the length
    // whose ring fits the cache; the runs' lengths differ by one at most.
    const int32_t threads =
        n < minimumThreadedSide
            ? 1
            : std::max<int32_t>(1, std::min<int32_t>(pool.threadCount(), p.bandCount / bandsPerThread));
    p.bandFloats = static_cast<int64_t>(bandSlots(n, kernel.lanes)) * kernel.lanes;
    const int64_t bandBytes = 2 * p.bandFloats * static_cast<int64_t>(sizeof(float));  // U and F
    // Each run starts about a run's length of bands behind the one before it,
    // so the last thread of a round waits (threads - 1) run lengths for its
    // first band: on a level of few bands that wait must stay short.
    const int64_t fillLimit = threads > 1 ? p.bandCount / (2 * (threads - 1)) : maximumRunSweeps;
    const int32_t longestRun = static_cast<int32_t>(std::max<int64_t>(
        minimumRunSweeps, std::min<int64_t>({maximumRunSweeps, ringBytes() / bandBytes - 2, fillLimit})));
    const int32_t rounds = (sweeps + threads * longestRun - 1) / (threads * longestRun);
    p.runCount = std::min(sweeps, threads * rounds);
    p.ringBands = (sweeps + p.runCount - 1) / p.runCount + 2;
    const int32_t workers = std::min(threads, p.runCount);

    std::unique_ptr<Progress[]> progress(new (std::nothrow) Progress[static_cast<std::size_t>(p.runCount)]);
    std::unique_ptr<BandRing[]> rings(new (std::nothrow) BandRing[static_cast<std::size_t>(workers)]);
    bool allocated = progress && rings;
    for (int32_t w = 0; allocated && w < workers; ++w) {
        const std::size_t floats = static_cast<std::size_t>(p.ringBands * p.bandFloats);
        rings[w].u = allocateArray<float>(floats);
        rings[w].f = allocateArray<float>(floats);
        allocated = rings[w].u && rings[w].f;
    }
    if (!allocated) {
        relaxInOrder(u, f, sweeps);
        return;
    }
    for (int32_t w = 0; w < workers; ++w) {
        for (int32_t b = 0; b < p.ringBands; ++b) {
            clearBandPadding(rings[w].u.get() + b * p.bandFloats, n, kernel.lanes);
            clearBandPadding(rings[w].f.get() + b * p.bandFloats, n, kernel.lanes);
        }
    }
    p.progress = progress.get();
    p.rings = rings.get();
    pool.run(workers, [&p](int32_t index, int32_t count) {
        for (int32_t run = index; run < p.runCount; run += count) relaxRun(p, run, p.rings[index]);
    });
}

void relaxSweepsPipelined(Grid& u, const Grid& f, int32_t sweeps, ThreadPool& pool) {
    relaxSweepsPipelined(u, f, sweeps, pool, bandKernelForLevel(u.side(), pool.threadCount()));
}

BandKernel bandKernelForLevel(int32_t n, int32_t threads) {
    if (const BandKernel* forced = ForcedBandKernel::current()) return *forced;
    static const RunnableBandKernels runnable = runnableBandKernels();
    // The eight-lane kernel relaxes 1.3 to 1.6 times as many nodes a second
    // on one core as the four-lane one, but its bands are twice as tall: each sweep runs a band behind the one before,
    // so the pipeline is twice as deep, and with many threads its filling,
    // draining and hand-overs cost more than the wider vectors save. Measured
    // on a processor of 15 threads, levels of 257 to 2049, runs of 50 sweeps:
    // eight lanes win on up to 4 threads, four lanes on 8 and 15.
    const int32_t used = n < minimumThreadedSide ? 1 : threads;
    for (int32_t k = runnable.count - 1; k > 0; --k) {
        const BandKernel& kernel = runnable.kernels[k];
        if (kernel.lanes < 8 || used <= mostThreadsOfEightLanes) return kernel;
    }
    return runnable.kernels[0];
}
