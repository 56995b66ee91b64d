#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// Lets the works of a batch hold memory in their order while the budget has
// room. Works come to the gate in their order: each in its turn says the
// bytes it will hold at its peak. One too large to share the budget with one
// beside each worker (or the last with nothing left beside it) is let in
// alone, once every work let in before it has left; the others side by side
// while what they hold together fits the budget (and any one, however large,
// when nothing else is held). A work that ends without coming gives up its
// turn when it comes.
class MemoryGate {
public:
    // What a work was let in with.
    struct Pass {
        bool alone = false;
        int64_t bytes = 0;
    };

    MemoryGate(int64_t budget, int32_t workers);
    MemoryGate(const MemoryGate&) = delete;
    MemoryGate& operator=(const MemoryGate&) = delete;

    // Works join in order (numbered 0, 1, ...); after the last, no more come.
    void add();
    void close();

    // Waits for the work's turn and for room, and lets it in.
    Pass admit(int64_t work, int64_t bytes);
    // A work let in ends: what it held is free again.
    void leave(const Pass& pass);
    // A work that ends without having come: waits for its turn and gives it up.
    void skip(int64_t work);

private:
    // Tests ask what admit and skip would do without waiting (app/memory_gate_probe.h).
    friend class MemoryGateProbe;

    // admit and skip when they need not wait: false, with nothing changed but
    // the work's mode decided once its turn has come, where they would.
    bool tryAdmitLocked(int64_t work, int64_t bytes, Pass& pass);
    bool trySkipLocked(int64_t work);

    const int64_t budget_;
    const int32_t workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t next_ = 0;        // the work whose turn it is
    int64_t unfinished_ = 0;  // added, and not yet left or skipped
    bool closed_ = false;
    int64_t held_ = 0;    // bytes of the works let in
    int32_t inside_ = 0;  // works let in that have not left
    bool aloneInside_ = false;
    // The turn's work once its mode is decided: alone or not is fixed when its
    // turn comes, as it waits for room.
    int64_t decided_ = -1;
    bool decidedAlone_ = false;
};
