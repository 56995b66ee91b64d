#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/file_access.h"
#include "app/liftborder_hand_off.h"
#include "app/memory_gate.h"
#include "app/ordered_output.h"
#include "app/run_tally.h"
#include "app/work_order.h"
#include "depth/pyramid.h"
#include "support/folder_making.h"
#include "support/thread_pool.h"

class BatchContext;
class BatchRun;

// One piece of work: an image argument, or one normal map of an archive.
struct BatchWork {
    // The first console piece, printed as soon as the work's turn comes.
    std::string opening;
    FileAccess access;
    // The -liftborder value an option set just before this work, or none
    // when it takes the value the work before it left.
    bool liftborderSet = false;
    int32_t liftborderValue = 0;
    // Does the work; false when its line ended in "ERROR". Null for a work
    // that is its opening piece alone.
    std::function<bool(BatchContext&)> run;
    // Under -verbose, the name a note gives when the work is cut short for
    // want of memory (empty: no note).
    std::string noteName;
};

// A batch's record of one work, and what the work has passed on.
struct BatchEntry {
    BatchWork work;
    std::vector<int64_t> after;    // works it must follow
    LiftborderHandOff liftborder;  // what it leaves for the next work
};

// What a piece of work of a batch learns from, and tells, the pieces around it.
class BatchContext : public LiftborderTurn {
public:
    // The -liftborder value in force when the work's image reaches the border
    // lift: the option's value, or what the image before it left (which may
    // have lowered it). Waits for that image when needed.
    int32_t liftborder() override;
    // The value this work leaves for the next one (liftborder() unless its
    // image lowered it). A work that never calls it leaves the value unchanged.
    void leaveLiftborder(int32_t value) override;
    // Waits until the work may hold `bytes` of memory (see MemoryGate). A work
    // let in alone runs on the whole thread pool; the others side by side,
    // each on its own thread. Call once, before the work's large allocations;
    // a work that does not is let in with nothing at its end.
    void admit(int64_t bytes);
    // Whether admit has a budget to keep (not when the works run one after
    // the other), so that working out the bytes is worth it.
    bool budgeted() const;
    // The solver of the thread the work runs on, kept from one work to the next.
    PoissonSolver& solver() { return solver_; }
    // What the run did so far, which each work adds to.
    RunTally& tally();
    // The folders the run made for its results (see BatchRun::madeFolders).
    MadeFolders& madeFolders();

private:
    friend class BatchRun;
    BatchContext(BatchRun& run, int64_t index, BatchEntry& entry, const LiftborderHandOff& previous,
                 LiftborderHandOff& own, PoissonSolver& solver)
        : run_(run), index_(index), entry_(entry), previous_(previous), own_(own), solver_(solver) {}
    BatchRun& run_;
    int64_t index_;
    // The records stay where they are while more are added.
    BatchEntry& entry_;
    const LiftborderHandOff& previous_;  // what the work before it leaves
    LiftborderHandOff& own_;             // what this one leaves
    PoissonSolver& solver_;
    bool leftLiftborder_ = false;
    bool admitted_ = false;
    MemoryGate::Pass pass_;
    std::unique_ptr<ThreadPool::Use> pool_;
};

// Runs the works of one command line: strictly one after the other in the
// calling thread (threads 0), or on worker threads, each work as soon as every
// earlier work whose files it shares is done (WorkOrder), with the console
// output and every file the same as one after the other.
class BatchRun {
public:
    // The memory the works let in at once may hold (see MemoryGate).
    static constexpr int64_t defaultMemoryBudget = int64_t{1} << 30;
    // What a work whose size cannot be told counts as: more than any budget,
    // so that it runs alone.
    static constexpr int64_t unknownBytes = INT64_MAX / 4;

    // solverOptions: what every work's solver is told (the program keeps the
    // defaults; the plain program takes the plain schedule).
    explicit BatchRun(int32_t threads, int64_t memoryBudget = defaultMemoryBudget, SolverOptions solverOptions = {});
    ~BatchRun();
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Hands on the next work in program order.
    void submit(BatchWork work);
    // Waits until every work handed on so far that writes a file `access`
    // reads, or touches one it writes, is done: for steps the caller does
    // itself, such as opening an archive.
    void waitBefore(const FileAccess& access);
    // No more works come; waits for all of them. True when any failed.
    bool finish();

    // What the works did, for the run's summary.
    RunTally& tally() { return tally_; }
    // One after the other: the -liftborder value the last work left.
    int32_t liftborderLeft() const { return startLiftborder_.await(); }

    // The -outdir folders the run made: those it wrote nothing into go again
    // once every work is done.
    MadeFolders& madeFolders() { return madeFolders_; }

private:
    friend class BatchContext;

    void runWork(int64_t index, PoissonSolver& solver);
    void workerLoop();

    int32_t threads_;  // 0: one after the other
    SolverOptions solverOptions_;
    OrderedOutput output_;
    RunTally tally_;
    MemoryGate gate_;
    // Side by side, whether a worker's solver keeps its levels from one work
    // to the next: not under an address-space limit, where the room counts
    // them while another worker's work runs.
    bool keepsSolverLevels_;
    // One after the other, the value the last work left; side by side, what
    // the first work starts from.
    LiftborderHandOff startLiftborder_;
    PoissonSolver sequentialSolver_;  // the calling thread's, one after the other
    // The works' order and their start and end, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    WorkOrder order_;
    std::deque<BatchEntry> entries_;  // every work, by index
    int64_t nextToStart_ = 0;
    bool submitting_ = true;
    bool anyFailure_ = false;
    std::vector<std::thread> workers_;
    MadeFolders madeFolders_;
};

// The number of threads a batch runs on by default: one per usable processor.
int32_t defaultBatchThreads();
