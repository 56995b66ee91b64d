#pragma once

#include <cstdint>
#include <mutex>

#include "app/memory_gate.h"

// For tests: asks a MemoryGate what admit and skip would do, without
// waiting, so that its order and budget can be checked without threads.
class MemoryGateProbe {
public:
    explicit MemoryGateProbe(MemoryGate& gate) : gate_(gate) {}

    // admit without waiting: false, with nothing changed but the work's mode
    // decided once its turn has come, where admit would wait.
    bool tryAdmit(int64_t work, int64_t bytes, MemoryGate::Pass& pass) {
        bool admitted;
        {
            std::lock_guard<std::mutex> lock(gate_.mutex_);
            admitted = gate_.tryAdmitLocked(work, bytes, pass);
        }
        if (admitted) gate_.changed_.notify_all();
        return admitted;
    }

    // skip without waiting: false where skip would wait.
    bool trySkip(int64_t work) {
        bool skipped;
        {
            std::lock_guard<std::mutex> lock(gate_.mutex_);
            skipped = gate_.trySkipLocked(work);
        }
        if (skipped) gate_.changed_.notify_all();
        return skipped;
    }

private:
    MemoryGate& gate_;
};
