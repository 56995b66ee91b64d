/*
 * Passes one value between threads under a mutex. await tests the flag before sleeping, so a value
 * left earlier is not missed, and reading does not use it up.
 */
#include "app/liftborder_hand_off.h"

void LiftborderHandOff::leave(int32_t value) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        left_ = true;
        value_ = value;
    }
    changed_.notify_all();
}

bool LiftborderHandOff::left() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return left_;
}

int32_t LiftborderHandOff::await() const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return left_; });
    return value_;
}
