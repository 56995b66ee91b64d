#include "app/batch_run.h"

#include <algorithm>
#include <exception>

#include "app/console.h"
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
    try {
        if (!ownThread) return work.run(context);
        ThreadPool pool(1);
        ThreadPool::Use use(pool);
        return work.run(context);
    } catch (const std::exception&) {}
    try {
        if (lineIsOpen()) printPiece("ERROR\n");
        if (!work.noteName.empty()) printNote("%s: not enough memory\n", work.noteName.c_str());
    } catch (const std::exception&) {
        // Not even the line's end could be printed: the failure still counts.
    }
    return false;
}

bool createsKey(const FileAccess& access, const std::string& key) {
    return std::find(access.creates.begin(), access.creates.end(), key) != access.creates.end();
}

}  // namespace

BatchRun::BatchRun(int32_t threads, int64_t memoryBudget)
    : threads_(std::max<int32_t>(0, threads)), memoryBudget_(std::max<int64_t>(1, memoryBudget)) {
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

std::vector<int64_t> BatchRun::predecessors(const FileAccess& access, int64_t self) {
    std::vector<int64_t> after;
    if (access.barrier) {
        after = sinceBarrier_;
        if (lastBarrier_ >= 0) after.push_back(lastBarrier_);
        return after;
    }
    if (lastBarrier_ >= 0) after.push_back(lastBarrier_);
    for (const std::string& key : access.reads) {
        const auto found = keys_.find(key);
        if (found == keys_.end()) continue;
        if (found->second.writer >= 0) after.push_back(found->second.writer);
        // A directory the work makes itself exists when it looks, whoever else makes it.
        if (createsKey(access, key)) continue;
        after.insert(after.end(), found->second.creators.begin(), found->second.creators.end());
    }
    for (const std::string& key : access.creates) {
        const auto found = keys_.find(key);
        if (found == keys_.end()) continue;
        if (found->second.writer >= 0) after.push_back(found->second.writer);
        after.insert(after.end(), found->second.readers.begin(), found->second.readers.end());
    }
    for (const std::string& key : access.writes) {
        const auto found = keys_.find(key);
        if (found == keys_.end()) continue;
        if (found->second.writer >= 0) after.push_back(found->second.writer);
        after.insert(after.end(), found->second.readers.begin(), found->second.readers.end());
        after.insert(after.end(), found->second.creators.begin(), found->second.creators.end());
    }
    std::sort(after.begin(), after.end());
    after.erase(std::unique(after.begin(), after.end()), after.end());
    after.erase(std::remove(after.begin(), after.end(), self), after.end());
    return after;
}

void BatchRun::record(const FileAccess& access, int64_t index) {
    if (access.barrier) {
        lastBarrier_ = index;
        sinceBarrier_.clear();
        // Everything later follows the barrier, and through it everything before.
        keys_.clear();
        return;
    }
    sinceBarrier_.push_back(index);
    for (const std::string& key : access.reads) {
        // Looking into a directory it made itself is no read of what others left.
        if (createsKey(access, key)) continue;
        keys_[key].readers.push_back(index);
    }
    for (const std::string& key : access.creates) keys_[key].creators.push_back(index);
    for (const std::string& key : access.writes) {
        KeyState& state = keys_[key];
        state.writer = index;
        state.readers.clear();
        state.creators.clear();
    }
}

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
    std::unique_lock<std::mutex> lock(mutex_);
    const int64_t index = static_cast<int64_t>(entries_.size());
    BatchEntry& entry = entries_.emplace_back();
    entry.after = predecessors(work.access, index);
    record(work.access, index);
    entry.work = std::move(work);
    ++unfinished_;
    const int64_t slot = output_.openSlot();
    (void)slot;  // slots are opened in the same order as the works
    output_.print(index, ConsoleStream::out, entry.work.opening);
    lock.unlock();
    changed_.notify_all();
}

void BatchRun::waitBefore(const FileAccess& access) {
    if (threads_ == 0) return;
    std::unique_lock<std::mutex> lock(mutex_);
    const std::vector<int64_t> after = predecessors(access, -1);
    waitDone(after, lock);
}

void BatchRun::waitDone(const std::vector<int64_t>& works, std::unique_lock<std::mutex>& lock) {
    for (const int64_t other : works) {
        changed_.wait(lock, [&] { return entries_[static_cast<size_t>(other)].done; });
    }
}

void BatchRun::workerLoop() {
    PoissonSolver solver;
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
    const BatchEntry* previous = nullptr;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        found = &entries_[static_cast<size_t>(index)];
        if (index > 0 && concurrent) previous = &entries_[static_cast<size_t>(index - 1)];
        if (concurrent) waitDone(found->after, lock);
    }
    BatchEntry& entry = *found;

    BatchContext context(*this, index, entry, previous, solver);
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
    if (!context.left_) context.leaveLiftborder(context.liftborder());
    context.pool_.reset();

    if (!concurrent) {
        if (!succeeded) anyFailure_ = true;
        return;
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (context.admitted_) {
            --admittedRunning_;
            if (context.alone_) aloneRunning_ = false;
        } else {
            passAdmission(index, lock);
        }
        heldBytes_ -= entry.heldBytes;
        entry.heldBytes = 0;
        entry.done = true;
        --unfinished_;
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

void BatchRun::passAdmission(int64_t index, std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return nextToAdmit_ == index; });
    ++nextToAdmit_;
    changed_.notify_all();
}

bool BatchRun::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        submitting_ = false;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    return anyFailure_;
}

int32_t BatchContext::liftborder() {
    // Below 1 no lift lowers the value: the work takes it as it stands.
    if (entry_.work.liftborderSet || entry_.work.liftborderValue < 1) return entry_.work.liftborderValue;
    if (run_.threads_ == 0 || !previous_) return run_.sequentialLiftborder_;
    std::unique_lock<std::mutex> lock(run_.mutex_);
    run_.changed_.wait(lock, [&] { return previous_->liftLeft; });
    return previous_->liftLeftValue;
}

void BatchContext::leaveLiftborder(int32_t value) {
    left_ = true;
    if (run_.threads_ == 0) {
        run_.sequentialLiftborder_ = value;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(run_.mutex_);
        entry_.liftLeft = true;
        entry_.liftLeftValue = value;
    }
    run_.changed_.notify_all();
}

bool BatchContext::budgeted() const { return run_.threads_ > 0; }

void BatchContext::admit(int64_t bytes) {
    if (run_.threads_ == 0 || admitted_) return;
    admitted_ = true;
    std::unique_lock<std::mutex> lock(run_.mutex_);
    run_.changed_.wait(lock, [&] { return run_.nextToAdmit_ == index_; });
    // Side by side, every worker's image must fit the budget at once.
    alone_ = bytes > run_.memoryBudget_ / run_.threads_ || (!run_.submitting_ && run_.unfinished_ == 1);
    if (alone_) {
        run_.changed_.wait(lock, [&] { return run_.admittedRunning_ == 0; });
        run_.aloneRunning_ = true;
    } else {
        run_.changed_.wait(lock, [&] {
            return !run_.aloneRunning_ && (run_.heldBytes_ == 0 || run_.heldBytes_ + bytes <= run_.memoryBudget_);
        });
    }
    run_.heldBytes_ += bytes;
    entry_.heldBytes = bytes;
    ++run_.admittedRunning_;
    ++run_.nextToAdmit_;
    lock.unlock();
    run_.changed_.notify_all();
    if (alone_) pool_.reset(new ThreadPool::Use(ThreadPool::shared()));
}
