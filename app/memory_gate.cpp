/*
 * Admits numbered works strictly in turn, each once its bytes fit. One mutex guards the changing
 * state, and admit, leave and skip wake all waiters after a change, so that each tests its own
 * number again. Every added work has to end in one leave or one skip; otherwise the count of
 * unfinished works stays too high and the last work is not recognised.
 */
#include "app/memory_gate.h"

#include <algorithm>

MemoryGate::MemoryGate(int64_t budget, int32_t workers)
    : budget_(std::max<int64_t>(1, budget)), workers_(std::max<int32_t>(1, workers)) {}

void MemoryGate::add() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++unfinished_;
}

void MemoryGate::close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
}

bool MemoryGate::tryAdmitLocked(int64_t work, int64_t bytes, Pass& pass) {
    if (next_ != work) return false;
    if (decided_ != work) {
        decided_ = work;
        // Side by side, every worker's work must fit the budget at once.
        decidedAlone_ = bytes > budget_ / workers_ || (closed_ && unfinished_ == 1);
    }
    if (decidedAlone_) {
        if (inside_ != 0) return false;
        aloneInside_ = true;
    } else if (aloneInside_ || (held_ != 0 && held_ + bytes > budget_)) {
        return false;
    }
    held_ += bytes;
    ++inside_;
    ++next_;
    pass.alone = decidedAlone_;
    pass.bytes = bytes;
    return true;
}

MemoryGate::Pass MemoryGate::admit(int64_t work, int64_t bytes) {
    Pass pass;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return tryAdmitLocked(work, bytes, pass); });
    }
    changed_.notify_all();
    return pass;
}

void MemoryGate::leave(const Pass& pass) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ -= pass.bytes;
        --inside_;
        if (pass.alone) aloneInside_ = false;
        --unfinished_;
    }
    changed_.notify_all();
}

bool MemoryGate::trySkipLocked(int64_t work) {
    if (next_ != work) return false;
    ++next_;
    --unfinished_;
    return true;
}

void MemoryGate::skip(int64_t work) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return trySkipLocked(work); });
    }
    changed_.notify_all();
}
