#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// What a run did, for the summary line -verbose ends with: the works count
// into it side by side, so each figure is its own atomic counter.
struct RunTally {
    std::atomic<int64_t> converted{0};   // maps whose line ended in a result
    std::atomic<int64_t> failed{0};      // maps whose line ended in "ERROR"
    std::atomic<int64_t> passedOver{0};  // files looked at and left alone
    std::atomic<int64_t> written{0};     // files written: results, height files, companions
};

// "dunerise: 12 maps converted, 1 failed, 2 passed over; 14 files written; 3.2 s".
std::string describeTally(const RunTally& tally, double seconds);
