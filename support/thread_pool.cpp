#include "support/thread_pool.h"

#include <algorithm>
#include <exception>
#include <new>

#include <unistd.h>

#include "support/address_space.h"
#include "support/processor_count.h"

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool(threadsAddressSpaceAllows(usableProcessorCount()));
    return pool;
}

namespace {

thread_local ThreadPool* currentPool = nullptr;

}  // namespace

ThreadPool& ThreadPool::current() { return currentPool ? *currentPool : shared(); }

ThreadPool::Use::Use(ThreadPool& pool) : previous_(currentPool) { currentPool = &pool; }

ThreadPool::Use::~Use() { currentPool = previous_; }

ThreadPool::ThreadPool(int32_t threadCount) { startWorkers(threadCount); }

ThreadPool::~ThreadPool() { stopWorkers(); }

void ThreadPool::setThreadCount(int32_t threadCount) {
    stopWorkers();
    startWorkers(threadCount);
}

void ThreadPool::startWorkers(int32_t threadCount) {
    threadCount = std::max<int32_t>(1, threadCount);
    stopping_ = false;
    owner_ = getpid();
    // Worker 0 is the caller; the others are threads of their own. When the
    // system will not start one, the pool simply stays smaller.
    for (int32_t index = 1; index < threadCount; ++index) {
        try {
            workers_.emplace_back(&ThreadPool::workerLoop, this, index, generation_);
        } catch (const std::exception&) {  // no thread or no memory for it
            break;
        }
    }
    threadCount_ = static_cast<int32_t>(workers_.size()) + 1;
}

void ThreadPool::stopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        if (getpid() == owner_) {
            worker.join();
        } else {
            // A forked child has none of the threads; forget their handles.
            new (&worker) std::thread();
        }
    }
    workers_.clear();
    threadCount_ = 1;
}

void ThreadPool::workerLoop(int32_t index, uint64_t seen) {
    // seen: the last task generation this worker has looked at; it starts at
    // the current one, so a worker started late never runs a finished task.
    for (;;) {
        Task task;
        const void* context;
        int32_t count;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            task = task_;
            context = context_;
            count = taskWorkers_;
        }
        if (index < count) {
            task(context, index, count);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--pending_ == 0) done_.notify_all();
        }
    }
}

void ThreadPool::run(int32_t workers, Task task, const void* context) {
    const int32_t count = std::max<int32_t>(1, std::min(workers, threadCount_));
    // A forked child has only the thread that forked: it runs the task as a
    // pool of one.
    if (count == 1 || getpid() != owner_) {
        task(context, 0, 1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = task;
        context_ = context;
        taskWorkers_ = count;
        pending_ = count - 1;
        ++generation_;
    }
    wake_.notify_all();
    task(context, 0, count);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    task_ = nullptr;
    context_ = nullptr;
}

int32_t ThreadPool::piecesFor(int64_t total, int64_t minimumPerThread) const {
    if (total <= 0) return 0;
    const int64_t byWork = std::max<int64_t>(1, total / std::max<int64_t>(1, minimumPerThread));
    return static_cast<int32_t>(std::min<int64_t>(threadCount_, byWork));
}
