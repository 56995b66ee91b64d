#include "app/batch_run.h"

#include <algorithm>
#include <exception>
#include <new>

#include "app/console.h"
#include "support/address_space.h"
#include "support/processor_count.h"
#include "support/thread_pool.h"

int32_t defaultBatchThreads() { return usableProcessorCount(); }

namespace {

// Our code throws nothing, but the standard library's containers in app/
// throw when memory runs out. A work cut short that way ends like any failed
// one: "ERROR" ends its line where it is still open, a -verbose note says
// why, and the run goes on with the next work.
// Side by side, a work runs on a thread of its own until it is let in alone
// (a pool of one starts no thread).
bool runToTheEnd(const BatchWork& work, BatchContext& context, bool ownThread) {
    const char* why = "not enough memory";
    try {
        if (!ownThread) return work.run(context);
        ThreadPool pool(1);
        ThreadPool::Use use(pool);
        return work.run(context);
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& error) {
        why = error.what();
    }
    try {
        if (lineIsOpen()) printPiece("ERROR\n");
        if (!work.noteName.empty()) printNote("%s: %s\n", work.noteName.c_str(), why);
    } catch (const std::exception&) {
        // Not even the line's end could be printed: the failure still counts.
    }
    return false;
}

}  // namespace

BatchRun::BatchRun(int32_t threads, int64_t memoryBudget, SolverOptions solverOptions)
    : threads_(std::max<int32_t>(0, threads)),
      solverOptions_(solverOptions),
      gate_(memoryBudget, std::max<int32_t>(1, threads)),
      keepsSolverLevels_(!addressSpaceLimit().limited) {
    sequentialSolver_.options = solverOptions_;
    startLiftborder_.leave(0);
    for (int32_t i = 0; i < threads_; ++i) {
        try {
            workers_.emplace_back(&BatchRun::workerLoop, this);
        } catch (const std::exception&) {
            break;  // fewer workers do the same work
        }
    }
    // Without a single worker the works run in the calling thread.
    if (workers_.empty()) threads_ = 0;
}

BatchRun::~BatchRun() { finish(); }

void BatchRun::submit(BatchWork work) {
    if (threads_ == 0) {
        // One after the other: the program as it reads.
        // The one record is reused for every work.
        printPiece("%s", work.opening.c_str());
        if (entries_.empty()) entries_.emplace_back();
        entries_.front().work = std::move(work);
        runWork(0, sequentialSolver_);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t index = static_cast<int64_t>(entries_.size());
        BatchEntry& entry = entries_.emplace_back();
        entry.after = order_.add(work.access);
        entry.work = std::move(work);
        gate_.add();
        const int64_t slot = output_.openSlot();
        (void)slot;  // slots are opened in the same order as the works
        output_.print(index, ConsoleStream::out, entry.work.opening);
    }
    changed_.notify_all();
}

void BatchRun::waitBefore(const FileAccess& access) {
    if (threads_ == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    const std::vector<int64_t> after = order_.mustFollow(access);
    changed_.wait(lock, [&] { return order_.allDone(after); });
}

void BatchRun::workerLoop() {
    PoissonSolver solver;
    solver.options = solverOptions_;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return nextToStart_ < static_cast<int64_t>(entries_.size()) || !submitting_; });
        if (nextToStart_ >= static_cast<int64_t>(entries_.size())) break;
        const int64_t index = nextToStart_++;
        lock.unlock();
        runWork(index, solver);
        lock.lock();
    }
}

void BatchRun::runWork(int64_t index, PoissonSolver& solver) {
    const bool concurrent = threads_ > 0;
    BatchEntry* found;
    const LiftborderHandOff* previous = &startLiftborder_;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        found = &entries_[static_cast<size_t>(index)];
        if (concurrent) {
            if (index > 0) previous = &entries_[static_cast<size_t>(index - 1)].liftborder;
            changed_.wait(lock, [&] { return order_.allDone(found->after); });
        }
    }
    BatchEntry& entry = *found;
    // One after the other, each work takes and leaves the running value.
    LiftborderHandOff& own = concurrent ? entry.liftborder : startLiftborder_;

    BatchContext context(*this, index, entry, *previous, own, solver);
    bool succeeded = true;
    if (entry.work.run) {
        // The opening piece is printed by now.
        setLineOpen(!entry.work.opening.empty() && entry.work.opening.back() != '\n');
        if (concurrent) {
            ConsoleSlot slot(output_, index);
            succeeded = runToTheEnd(entry.work, context, true);
        } else {
            succeeded = runToTheEnd(entry.work, context, false);
        }
    }
    if (!context.leftLiftborder_) context.leaveLiftborder(context.liftborder());
    context.pool_.reset();

    if (!concurrent) {
        if (!succeeded) anyFailure_ = true;
        return;
    }
    // What the solver keeps for its thread's next work would stay mapped
    // while the gate lets other works in, counted by none of them.
    if (!keepsSolverLevels_) releasePyramids(solver);
    if (context.admitted_) {
        gate_.leave(context.pass_);
    } else {
        gate_.skip(index);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.markDone(index);
        if (!succeeded) anyFailure_ = true;
        // The work's own records are no longer needed.
        entry.work.run = nullptr;
        entry.work.access = FileAccess();
        entry.after.clear();
        entry.after.shrink_to_fit();
    }
    output_.close(index);
    changed_.notify_all();
}

bool BatchRun::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        submitting_ = false;
    }
    gate_.close();
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    return anyFailure_;
}

int32_t BatchContext::liftborder() {
    // Below 1 no lift lowers the value: the work takes it as it stands.
    if (entry_.work.liftborderSet || entry_.work.liftborderValue < 1) return entry_.work.liftborderValue;
    return previous_.await();
}

void BatchContext::leaveLiftborder(int32_t value) {
    leftLiftborder_ = true;
    own_.leave(value);
}

MadeFolders& BatchContext::madeFolders() { return run_.madeFolders(); }

bool BatchContext::budgeted() const { return run_.threads_ > 0; }

RunTally& BatchContext::tally() { return run_.tally(); }

void BatchContext::admit(int64_t bytes) {
    if (run_.threads_ == 0 || admitted_) return;
    admitted_ = true;
    pass_ = run_.gate_.admit(index_, bytes);
    if (pass_.alone) pool_ = std::make_unique<ThreadPool::Use>(ThreadPool::shared());
}
