#include "depth/fast/pipelined_relaxation.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

#include "depth/plain_relaxation.h"
#include "support/allocation.h"
#include "support/cache_size.h"
#include "support/progress_counter.h"

namespace {

// A thread relaxes up to this many consecutive sweeps together, each one band
// behind the one before, while the bands are in its cache. Each sweep is a
// chain of dependent steps, and a thread hides their latency the better the
// more of them it interleaves; and each band is copied into the ring and
// back once per run, so longer runs copy less per sweep. Bands of all
// columns run at most as many sweeps as the kernel takes at once; pieces of
// the columns, whose bands are shorter, as many as their ring has room for.
constexpr int32_t maximumRunSweepsOfWholeRows = maximumVisits;
constexpr int32_t maximumRunSweeps = 64;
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
// Rows of a level per thread at least. Each run of sweeps follows the one
// before it a band at a time, so every thread waits on another every few
// microseconds on a small level; more threads than this there bring little
// on a quiet machine, and on a loaded one, where any of them may lose its
// processor for a while and hold up all that follow it, far less than
// fewer (levels of 129 to 513 on 15 threads took 1.3 to 4 times as long as
// on 2 to 8 under a load of 20 to 26).
constexpr int32_t rowsPerThread = 64;

// The threads a level of side n is relaxed on, out of poolThreads.
int32_t threadsOfLevel(int32_t n, int32_t poolThreads) {
    return n < minimumThreadedSide ? 1 : std::max<int32_t>(1, std::min<int32_t>(poolThreads, (n - 1) / rowsPerThread));
}
// Columns of a piece at least: a piece's first and last few steps wait on
// the pieces beside it, and its edge steps cost as much as interior ones.
constexpr int32_t minimumPieceColumns = 128;
// Pieces of one level at most: each piece's runs relax as many columns of
// the piece on its right again as the run has sweeps, and with a few pieces
// the rows already go through memory only a few times a call (once a run).
constexpr int32_t mostPieces = 5;

// What one run of sweeps on one piece of the columns has done, for the runs
// that wait on it.
struct RunProgress {
    // Bands finished and written back, from the first: for the next run on
    // the piece and on the piece on its left.
    ProgressCounter bandsDone;
    // Stages relaxed, from the first: for the piece on the right.
    ProgressCounter stagesDone;
};

// What one thread has in hand: a ring of skewed copies of the bands of U and
// F its run has taken (see depth/fast/band_relaxation.h), which stays in its
// cache, laid out for the piece of the run. Runs hand bands on through the
// level's rows.
struct Ring {
    std::unique_ptr<float[]> u;
    std::unique_ptr<float[]> f;
};

// A piece of the level's columns. Its runs relax `columns`: its own columns
// and, but for the last piece, as many of the next piece's as a run has
// sweeps at most. Those take the values the next piece's runs give them at
// the first sweep, and lose one right column to a wrong value at each sweep,
// as the column beyond them is not there; so the next piece's first column,
// which the piece's last column needs at every sweep but the last, is right
// until then.
struct Piece {
    BandColumns columns;
    int32_t own;         // columns of the piece itself
    int64_t bandFloats;  // floats of one band buffer
};

// How a level's sweeps are shared out. Its columns are cut into pieces, and
// each piece's sweeps into runs of consecutive sweeps, each run following
// the one before it band by band. A run on a piece needs the column on its
// left at each sweep, from the same run on the piece on the left, a stage
// behind it. The threads take the runs in order as they come free, a piece's
// worth of runs at once keeping threadsPerPiece of them busy.
struct Schedule {
    int32_t pieces = 1;
    int32_t threadsPerPiece = 1;
    int32_t runCount = 1;   // runs of each piece
    int32_t ringBands = 0;  // bands a run has in hand at once
    int32_t longestRun = 0;
};

struct Pipeline {
    Grid* u = nullptr;
    const Grid* f = nullptr;
    BandKernel kernel{};
    double h = 0.0;
    int32_t n = 0;
    int32_t bandCount = 0;  // bands of `lanes` rows, then the level's last row as a band of its own
    int32_t sweeps = 0;
    Schedule schedule;
    const Piece* pieces = nullptr;
    RunProgress* progress = nullptr;  // per piece and run
    // The values each run gives its last column, for the piece on the
    // right: per piece but the last and run of a round (run modulo
    // threadsPerPiece), [sweep of the run][row].
    float* lastColumns = nullptr;

    // The sweeps are shared out evenly: run r takes [firstSweep(r), firstSweep(r + 1)).
    int32_t firstSweep(int32_t run) const {
        return static_cast<int32_t>(static_cast<int64_t>(sweeps) * run / schedule.runCount);
    }

    int32_t firstRow(int32_t band) const { return band * kernel.lanes; }
    int32_t rowsOf(int32_t band) const { return band + 1 < bandCount ? kernel.lanes : 1; }
    RunProgress& progressOf(int32_t piece, int32_t run) const { return progress[piece * schedule.runCount + run]; }
    int64_t offsetOf(int32_t piece, int32_t band) const {
        return (band % schedule.ringBands) * pieces[piece].bandFloats;
    }
    float* lastColumnOf(int32_t piece, int32_t run, int32_t runSweep) const {
        const int64_t slot = static_cast<int64_t>(piece) * schedule.threadsPerPiece + run % schedule.threadsPerPiece;
        return lastColumns + (slot * schedule.longestRun + runSweep) * n;
    }

    // Copies band's rows of U and F, the piece's columns, into the ring, skewed.
    void take(const Ring& ring, int32_t piece, int32_t band) const {
        const BandColumns& columns = pieces[piece].columns;
        const float* rowsU[maximumLanes];
        const float* rowsF[maximumLanes];
        for (int32_t r = 0; r < rowsOf(band); ++r) {
            rowsU[r] = (*u)[firstRow(band) + r].data() + columns.first;
            rowsF[r] = (*f)[firstRow(band) + r].data() + columns.first;
        }
        kernel.take(rowsU, rowsF, rowsOf(band), columns.count, ring.u.get() + offsetOf(piece, band),
                    ring.f.get() + offsetOf(piece, band));
    }

    // Writes band's U back from the ring into the piece's own columns of its rows.
    void giveBack(const Ring& ring, int32_t piece, int32_t band) const {
        float* rowsU[maximumLanes];
        for (int32_t r = 0; r < rowsOf(band); ++r) {
            rowsU[r] = (*u)[firstRow(band) + r].data() + pieces[piece].columns.first;
        }
        kernel.giveBack(ring.u.get() + offsetOf(piece, band), rowsOf(band), pieces[piece].own, rowsU);
    }

    // Row r of band's last own column lies in slot own + r, lane r; the
    // column left of the band's, in slot r.
    void keepLastColumn(const Ring& ring, int32_t piece, int32_t run, int32_t runSweep, int32_t band) const {
        const int32_t lanes = kernel.lanes;
        const float* from = ring.u.get() + offsetOf(piece, band);
        float* to = lastColumnOf(piece, run, runSweep) + firstRow(band);
        for (int32_t r = 0; r < rowsOf(band); ++r) to[r] = from[(pieces[piece].own + r) * lanes + r];
    }
    void takeLeftColumn(const Ring& ring, int32_t piece, int32_t run, int32_t runSweep, int32_t band) const {
        const int32_t lanes = kernel.lanes;
        const float* from = lastColumnOf(piece - 1, run, runSweep) + firstRow(band);
        float* to = ring.u.get() + offsetOf(piece, band);
        for (int32_t r = 0; r < rowsOf(band); ++r) to[r * lanes + r] = from[r];
    }

    BandVisit visit(const Ring& ring, int32_t piece, int32_t band) const {
        BandVisit v{};
        v.u = ring.u.get() + offsetOf(piece, band);
        v.f = ring.f.get() + offsetOf(piece, band);
        v.above = band > 0 ? ring.u.get() + offsetOf(piece, band - 1) : nullptr;
        v.below = band + 1 < bandCount ? ring.u.get() + offsetOf(piece, band + 1) : nullptr;
        v.rows = rowsOf(band);
        return v;
    }

    // The visits, at most as many at once as the kernel takes, in their
    // order: each visit's band is above the one before, which is a sweep
    // ahead, so every step of one may run before any of the next.
    // The calls take groups of about equal size: a small group at the end
    // would run its few chains of dependent steps with little to hide their
    // latency (17 visits go as 6, 6 and 5 rather than 8, 8 and 1).
    void relax(const BandVisit* visits, int32_t visitCount, const BandColumns& columns) const {
        const int32_t steps = columns.count + kernel.lanes - 1;
        const int32_t groups = (visitCount + maximumVisits - 1) / maximumVisits;
        for (int32_t g = 0, v = 0; g < groups; ++g) {
            const int32_t end = static_cast<int32_t>(static_cast<int64_t>(visitCount) * (g + 1) / groups);
            kernel.relax(visits + v, end - v, columns, h, 0, steps);
            v = end;
        }
    }
};

// Sets to +0.0 the slots of a band buffer in which some lane holds no column
// of the band (slots 0 .. lanes - 1 and n + 1 .. n + lanes): the kernels
// read them as the neighbours beyond the level's first and last columns.
// Taking a band writes only its columns, so they keep +0.0 while a run uses
// the ring, but for the column left of a piece, which the piece on the left
// brings in.
void clearBandPadding(float* band, int32_t n, int32_t lanes) {
    std::fill(band, band + lanes * lanes, 0.0f);
    std::fill(band + (n + 1) * lanes, band + static_cast<int64_t>(bandSlots(n, lanes)) * lanes, 0.0f);
}

// One run of sweeps on one piece: at stage s, sweep k of the run visits band
// s - k. A band is taken into the ring one stage before the run's first
// sweep reaches it, once the runs before it on this piece and the next have
// given it back, and given back when the run's last sweep has left it; it
// stays in the ring one stage more, as the band above the last sweep's next
// one.
void relaxRun(const Pipeline& p, const Ring& ring, int32_t piece, int32_t run) {
    const int32_t runSweeps = p.firstSweep(run + 1) - p.firstSweep(run);
    const bool last = piece + 1 == p.schedule.pieces;
    const RunProgress* previous = run > 0 ? &p.progressOf(piece, run - 1) : nullptr;
    const RunProgress* previousOfNext = run > 0 && !last ? &p.progressOf(piece + 1, run - 1) : nullptr;
    const RunProgress* left = piece > 0 ? &p.progressOf(piece - 1, run) : nullptr;
    RunProgress& own = p.progressOf(piece, run);
    const BandColumns columns = p.pieces[piece].columns;
    // The values of the last column of the run a round before this one, in
    // the buffer this one fills, must have been taken by the piece on the
    // right: a run before this one in the order the threads take them.
    const int32_t earlier = run - p.schedule.threadsPerPiece;
    if (!last && earlier >= 0) {
        const int32_t earlierSweeps = p.firstSweep(earlier + 1) - p.firstSweep(earlier);
        waitFor(p.progressOf(piece + 1, earlier).stagesDone, p.bandCount + earlierSweeps - 1);
    }
    // The ring as the piece lays it out: its padding +0.0 (the ring may
    // have held a run of another piece).
    for (int32_t band = 0; band < p.schedule.ringBands; ++band) {
        clearBandPadding(ring.u.get() + p.offsetOf(piece, band), columns.count, p.kernel.lanes);
        clearBandPadding(ring.f.get() + p.offsetOf(piece, band), columns.count, p.kernel.lanes);
    }
    const auto take = [&](int32_t band) {
        // Bands 0 .. band, band + 1 of them.
        if (previous) waitFor(previous->bandsDone, band + 1);
        if (previousOfNext) waitFor(previousOfNext->bandsDone, band + 1);
        p.take(ring, piece, band);
    };
    take(0);
    BandVisit visits[maximumRunSweeps];
    for (int32_t stage = 0; stage < p.bandCount + runSweeps - 1; ++stage) {
        if (stage + 1 < p.bandCount) take(stage + 1);
        const int32_t firstBand = std::max(0, stage - (runSweeps - 1));
        const int32_t endBand = std::min(stage + 1, p.bandCount);
        // Sweep k of a band needs the column on the left after sweep k:
        // the piece on the left's same stage.
        if (left) {
            waitFor(left->stagesDone, stage + 1);
            for (int32_t band = firstBand; band < endBand; ++band)
                p.takeLeftColumn(ring, piece, run, stage - band, band);
        }
        int32_t visitCount = 0;
        for (int32_t band = endBand - 1; band >= firstBand; --band) visits[visitCount++] = p.visit(ring, piece, band);
        p.relax(visits, visitCount, columns);
        if (!last) {
            for (int32_t band = firstBand; band < endBand; ++band)
                p.keepLastColumn(ring, piece, run, stage - band, band);
        }
        publish(own.stagesDone, stage + 1);
        const int32_t finished = stage - (runSweeps - 1);
        if (finished >= 0) {
            p.giveBack(ring, piece, finished);
            // Publishes the rows just given back: the next runs take them.
            publish(own.bandsDone, finished + 1);
        }
    }
}

// Plain sweeps, for small levels and when the pipeline's buffers cannot be
// allocated.
void relaxInOrder(Grid& u, const Grid& f, int32_t sweeps) {
    for (int32_t k = 0; k < sweeps; ++k) relaxGridSweep(u, f);
}

// The pieces a level is cut into, the threads of each and its runs of
// sweeps: the pieces that keep the most threads busy, at most mostPieces of
// at least minimumPieceColumns, then runs as long as keep a thread's ring
// within its cache.
int32_t threadsFor(int32_t n, int32_t bandCount, int32_t poolThreads) {
    return std::max<int32_t>(1, std::min<int32_t>(threadsOfLevel(n, poolThreads), bandCount / bandsPerThread));
}

// The count of pieces that keeps the most threads busy, the larger of equals.
int32_t piecesFor(int32_t n, int32_t threads) {
    const int32_t limit = std::max<int32_t>(1, std::min<int32_t>({threads, mostPieces, n / minimumPieceColumns}));
    int32_t best = 1;
    for (int32_t pieces = 2; pieces <= limit; ++pieces) {
        if (pieces * (threads / pieces) >= best * (threads / best)) best = pieces;
    }
    return best;
}

Schedule scheduleFor(int32_t n, int32_t bandCount, int32_t sweeps, int32_t lanes, int32_t poolThreads) {
    Schedule s;
    const int32_t threads = threadsFor(n, bandCount, poolThreads);
    s.pieces = piecesFor(n, threads);
    s.threadsPerPiece = threads / s.pieces;
    const int32_t longest = s.pieces > 1 ? maximumRunSweeps : maximumRunSweepsOfWholeRows;
    const int32_t widest = (n + s.pieces - 1) / s.pieces + (s.pieces > 1 ? longest : 0);
    const int64_t bandBytes = 2 * static_cast<int64_t>(bandSlots(widest, lanes)) * lanes * sizeof(float);  // U and F
    // Each run starts about a run's length of bands behind the one before it,
    // so the last thread of a round waits (threads - 1) run lengths for its
    // first band: on a level of few bands that wait must stay short.
    const int64_t fillLimit = s.threadsPerPiece > 1 ? bandCount / (2 * (s.threadsPerPiece - 1)) : longest;
    const int32_t longestRun = static_cast<int32_t>(
        std::max<int64_t>(minimumRunSweeps, std::min<int64_t>({longest, ringBytes() / bandBytes - 2, fillLimit})));
    const int32_t rounds = (sweeps + s.threadsPerPiece * longestRun - 1) / (s.threadsPerPiece * longestRun);
    s.runCount = std::min(sweeps, s.threadsPerPiece * rounds);
    s.threadsPerPiece = std::min(s.threadsPerPiece, s.runCount);
    s.longestRun = (sweeps + s.runCount - 1) / s.runCount;
    s.ringBands = s.longestRun + 2;
    return s;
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
    p.h = 1.0 / static_cast<double>(n - 1);
    p.n = n;
    p.bandCount = (n - 1) / kernel.lanes + 1;
    p.sweeps = sweeps;
    p.schedule = scheduleFor(n, p.bandCount, sweeps, kernel.lanes, pool.threadCount());
    const Schedule& s = p.schedule;
    const int32_t workers = s.pieces * s.threadsPerPiece;

    std::unique_ptr<Piece[]> pieces(new (std::nothrow) Piece[static_cast<std::size_t>(s.pieces)]);
    std::unique_ptr<RunProgress[]> progress(
        new (std::nothrow) RunProgress[static_cast<std::size_t>(s.pieces) * static_cast<std::size_t>(s.runCount)]);
    std::unique_ptr<Ring[]> rings(new (std::nothrow) Ring[static_cast<std::size_t>(workers)]);
    bool allocated = pieces && progress && rings;
    int64_t widestBand = 0;
    for (int32_t piece = 0; allocated && piece < s.pieces; ++piece) {
        const int32_t first = static_cast<int32_t>(static_cast<int64_t>(n) * piece / s.pieces);
        const int32_t end = static_cast<int32_t>(static_cast<int64_t>(n) * (piece + 1) / s.pieces);
        const int32_t again = piece + 1 < s.pieces ? s.longestRun : 0;
        pieces[piece].columns = BandColumns{end - first + again, first, n};
        pieces[piece].own = end - first;
        pieces[piece].bandFloats = static_cast<int64_t>(bandSlots(end - first + again, kernel.lanes)) * kernel.lanes;
        widestBand = std::max(widestBand, pieces[piece].bandFloats);
    }
    for (int32_t w = 0; allocated && w < workers; ++w) {
        const std::size_t floats = static_cast<std::size_t>(s.ringBands * widestBand);
        rings[w].u = allocateArray<float>(floats);
        rings[w].f = allocateArray<float>(floats);
        allocated = rings[w].u && rings[w].f;
    }
    std::unique_ptr<float[]> lastColumns;
    if (allocated && s.pieces > 1) {
        lastColumns =
            allocateArray<float>(static_cast<std::size_t>(s.pieces - 1) * s.threadsPerPiece * s.longestRun * n);
        allocated = lastColumns != nullptr;
    }
    if (!allocated) {
        relaxInOrder(u, f, sweeps);
        return;
    }
    p.pieces = pieces.get();
    p.progress = progress.get();
    p.lastColumns = lastColumns.get();
    // The threads take the runs in the order of their first bands: every run
    // of one round, piece by piece, before the next round. A run waits only
    // on runs before it in that order, each of which some thread has taken,
    // so any number of threads relaxes them all: one that starts late or
    // loses its processor leaves the runs after it to the others rather than
    // holding up those that were its own.
    std::atomic<int32_t> nextRun{0};
    const int32_t runs = s.pieces * s.runCount;
    pool.run(workers, [&p, &rings, &nextRun, runs](int32_t index, int32_t) {
        for (int32_t k = nextRun.fetch_add(1); k < runs; k = nextRun.fetch_add(1))
            relaxRun(p, rings[index], k % p.schedule.pieces, k / p.schedule.pieces);
    });
}

void relaxSweepsPipelined(Grid& u, const Grid& f, int32_t sweeps, ThreadPool& pool) {
    relaxSweepsPipelined(u, f, sweeps, pool, bandKernelForLevel(u.side(), pool.threadCount()));
}

BandKernel bandKernelForLevel(int32_t n, int32_t threads) {
    if (const BandKernel* forced = ForcedBandKernel::current()) return *forced;
    static const RunnableBandKernels runnable = runnableBandKernels();
    // The eight-lane kernel relaxes 1.3 to 1.6 times as many nodes a second
    // on one core as the four-lane one, but its bands are twice as tall: each
    // run of sweeps starts a run's length of bands behind the one before, so
    // the pipeline is twice as deep, and with many runs at once its filling,
    // draining and hand-overs cost more than the wider vectors save. Measured
    // on a processor of 15 threads, levels of 257 to 2049, runs of 50 sweeps
    // on levels of one piece: eight lanes win on up to 4 threads, four lanes
    // on 8 and 15. Each piece of a level has runs of its own, so what counts
    // is the threads of one piece.
    const int32_t levelThreads = threadsOfLevel(n, threads);
    const int32_t used = levelThreads / piecesFor(n, levelThreads);
    for (int32_t k = runnable.count - 1; k > 0; --k) {
        const BandKernel& kernel = runnable.kernels[k];
        if (kernel.lanes < 8 || used <= mostThreadsOfEightLanes) return kernel;
    }
    return runnable.kernels[0];
}
