#include "depth/pipelined_relaxation.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// A thread relaxes up to this many consecutive sweeps together, each one band
// behind the one before.
constexpr int32_t maximumChunkSweeps = 8;
// Steps between two reports of how far a run of sweeps has come.
constexpr int32_t progressInterval = 64;
// How far (in steps) a run of sweeps keeps behind the one before it beyond
// what the dependencies need, so that two threads do not work on the same
// cache lines at once.
constexpr int32_t handOverDistance = 32;
// Bands per thread below which the hand-over costs more than it brings.
constexpr int32_t bandsPerThread = 16;
// Levels below this side are relaxed plainly; their bands would be mostly edges.
constexpr int32_t minimumBandedSide = 65;

struct alignas(64) Progress {
    // How far the last sweep of a run has come: band * (steps + 1) + steps done.
    std::atomic<int64_t> position{0};
};

void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

struct Pipeline {
    Grid* u = nullptr;
    const Grid* f = nullptr;
    BandKernel kernel{};
    int32_t n = 0;
    double h = 0.0;
    int32_t bandCount = 0;  // full bands, then the level's last row as a band of its own
    int32_t steps = 0;      // steps of a band's visit
    int32_t sweeps = 0;
    int32_t chunkSweeps = 0;  // sweeps per run; a run's sweeps go to one thread
    int32_t chunkCount = 0;
    Progress* progress = nullptr;  // one per run

    int64_t position(int32_t band, int32_t stepsDone) const {
        return static_cast<int64_t>(band) * (steps + 1) + stepsDone;
    }

    BandVisit visit(int32_t band) const {
        BandVisit v{};
        const int32_t lanes = kernel.lanes;
        const int32_t first = band * lanes;
        v.rowCount = band + 1 < bandCount ? lanes : 1;
        for (int32_t r = 0; r < v.rowCount; ++r) {
            v.rows[r] = (*u)[first + r].data();
            v.rhs[r] = (*f)[first + r].data();
        }
        v.above = first > 0 ? (*u)[first - 1].data() : nullptr;
        v.below = first + v.rowCount < n ? (*u)[first + v.rowCount].data() : nullptr;
        return v;
    }
};

void waitFor(const Progress& previous, int64_t needed, int64_t& known) {
    if (known >= needed) return;
    int spins = 0;
    while ((known = previous.position.load(std::memory_order_acquire)) < needed) {
        if (++spins < 4096) {
            pause();
        } else {
            std::this_thread::yield();
        }
    }
}

// One run of sweeps: at stage s, sweep k of the run visits band s - k.
void runChunk(const Pipeline& p, int32_t chunk) {
    const int32_t firstSweep = chunk * p.chunkSweeps;
    const int32_t runSweeps = std::min(p.sweeps - firstSweep, p.chunkSweeps);
    const Progress* previous = chunk > 0 ? &p.progress[chunk - 1] : nullptr;
    Progress& own = p.progress[chunk];
    int64_t knownPrevious = 0;
    const int32_t stages = p.bandCount + runSweeps - 1;
    BandVisit visits[maximumChunkSweeps];
    for (int32_t stage = 0; stage < stages; ++stage) {
        int32_t visitCount = 0;
        int32_t firstSweepBand = -1;
        int32_t lastSweepBand = -1;
        for (int32_t k = 0; k < runSweeps; ++k) {
            const int32_t band = stage - k;
            if (band < 0) break;
            if (band >= p.bandCount) continue;
            if (k == 0) firstSweepBand = band;
            if (k == runSweeps - 1) lastSweepBand = band;
            visits[visitCount++] = p.visit(band);
        }
        for (int32_t step = 0; step < p.steps; step += progressInterval) {
            const int32_t end = std::min(p.steps, step + progressInterval);
            // The run's first sweep needs the previous run's last sweep done
            // on its band and the next one, a little beyond these steps.
            if (previous && firstSweepBand >= 0) {
                const int32_t band = std::min(firstSweepBand + 1, p.bandCount - 1);
                waitFor(*previous, p.position(band, std::min(p.steps, end + 1 + handOverDistance)), knownPrevious);
            }
            p.kernel.relax(visits, visitCount, p.n, p.h, step, end);
            if (lastSweepBand >= 0) own.position.store(p.position(lastSweepBand, end), std::memory_order_release);
        }
    }
    own.position.store(p.position(p.bandCount, 0), std::memory_order_release);
}

// Plain sweeps, for small levels and when the pipeline's bookkeeping cannot
// be allocated.
void relaxInOrder(Grid& u, const Grid& f, int32_t sweeps) {
    const int32_t n = u.side();
    const double h = 1.0 / static_cast<double>(n - 1);
    const BandKernel kernel = baselineBandKernel();
    for (int32_t k = 0; k < sweeps; ++k) {
        for (int32_t i = 0; i < n; ++i) {
            BandVisit v{};
            v.rows[0] = u[i].data();
            v.rhs[0] = f[i].data();
            v.above = i > 0 ? u[i - 1].data() : nullptr;
            v.below = i + 1 < n ? u[i + 1].data() : nullptr;
            v.rowCount = 1;
            kernel.relax(&v, 1, n, h, 0, n);
        }
    }
}

}  // namespace

void relaxSweepsPipelined(Grid& u, const Grid& f, int32_t sweeps, ThreadPool& pool, BandKernel kernel) {
    const int32_t n = u.side();
    if (sweeps <= 0 || n < 2 || f.side() != n) return;
    // Bands of `lanes` rows and the last row alone: n - 1 must be a multiple of lanes.
    if (n < minimumBandedSide || (n - 1) % kernel.lanes != 0) {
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
    p.steps = n + kernel.lanes - 1;
    p.sweeps = sweeps;

    // Sweeps go to the threads in runs of consecutive sweeps, as evenly as
    // the runs' greatest length allows.
    const int32_t threads = std::max<int32_t>(1, std::min<int32_t>(pool.threadCount(), p.bandCount / bandsPerThread));
    const int32_t rounds = (sweeps + threads * maximumChunkSweeps - 1) / (threads * maximumChunkSweeps);
    p.chunkSweeps = (sweeps + threads * rounds - 1) / (threads * rounds);
    p.chunkCount = (sweeps + p.chunkSweeps - 1) / p.chunkSweeps;
    std::unique_ptr<Progress[]> progress(new (std::nothrow) Progress[static_cast<std::size_t>(p.chunkCount)]);
    if (!progress) {
        relaxInOrder(u, f, sweeps);
        return;
    }
    p.progress = progress.get();
    pool.run(std::min(threads, p.chunkCount), [&p](int32_t index, int32_t count) {
        for (int32_t chunk = index; chunk < p.chunkCount; chunk += count) runChunk(p, chunk);
    });
}

void relaxSweepsPipelined(Grid& u, const Grid& f, int32_t sweeps, ThreadPool& pool) {
    relaxSweepsPipelined(u, f, sweeps, pool, bestBandKernel());
}

bool pipelinedRelaxationPays(int32_t side) { return side >= minimumBandedSide; }
