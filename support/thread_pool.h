#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads that run one task at a time on all of them.
// The calling thread takes part as worker 0, so a pool of one thread runs
// everything on the caller. Handing out a task allocates nothing.
class ThreadPool {
public:
    // task(context, index, count) for one index of a task.
    using Task = void (*)(const void* context, int32_t index, int32_t count);

    // The process-wide pool, one thread per processor the process may run on
    // (see usableProcessorCount), made on first use.
    static ThreadPool& shared();

    // The pool the calling thread's work runs on: shared() unless a
    // ThreadPool::Use on this thread names another (a batch gives each image
    // converted beside others a pool of its own thread).
    static ThreadPool& current();
    // While it lives, current() on the calling thread is the given pool.
    class Use {
    public:
        explicit Use(ThreadPool& pool);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        ThreadPool* previous_;
    };

    explicit ThreadPool(int32_t threadCount);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int32_t threadCount() const { return threadCount_; }
    // Changes the number of threads (at least 1). Fewer threads than asked for
    // are used when the system refuses to start more.
    void setThreadCount(int32_t threadCount);

    // Runs task(context, index, count) for every index in [0, count) at the
    // same time, count = min(workers, threadCount()), and returns when all
    // have finished. Tasks may wait on each other: each index has a thread of
    // its own. In a process forked from the one that made the pool, the task
    // runs once as task(context, 0, 1).
    void run(int32_t workers, Task task, const void* context);
    // The same for a callable taking (index, count).
    template <class Function>
    void run(int32_t workers, const Function& function) {
        run(
            workers,
            [](const void* f, int32_t index, int32_t count) { (*static_cast<const Function*>(f))(index, count); },
            &function);
    }

    // Splits [0, total) into contiguous pieces, one per thread and at least
    // minimumPerThread long, and runs body(begin, end) on each; small ranges
    // run on the caller alone.
    template <class Body>
    void parallelFor(int64_t total, int64_t minimumPerThread, const Body& body) {
        const int32_t workers = piecesFor(total, minimumPerThread);
        if (workers <= 1) {
            if (total > 0) body(int64_t{0}, total);
            return;
        }
        run(workers, [&](int32_t index, int32_t count) {
            const int64_t begin = total * index / count;
            const int64_t end = total * (index + 1) / count;
            if (begin < end) body(begin, end);
        });
    }

private:
    int32_t piecesFor(int64_t total, int64_t minimumPerThread) const;
    void startWorkers(int32_t threadCount);
    void stopWorkers();
    void workerLoop(int32_t index, uint64_t seen);

    int32_t threadCount_ = 1;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Task task_ = nullptr;
    const void* context_ = nullptr;
    int32_t taskWorkers_ = 0;
    int32_t pending_ = 0;
    uint64_t generation_ = 0;
    bool stopping_ = false;
    long owner_ = 0;  // the process that started the workers
};
