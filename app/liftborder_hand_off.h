#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The -liftborder value one work of a batch leaves for the next: what was in
// force when its image reached the border lift, lowered if the image was too
// small for it. The next work waits for it, so that a lowering reaches the
// next image as it would one after the other.
class LiftborderHandOff {
public:
    // Leaves the value; a later call replaces it.
    void leave(int32_t value);
    // Whether a value has been left.
    bool left() const;
    // Waits until a value has been left and returns it.
    int32_t await() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool left_ = false;
    int32_t value_ = 0;
};

// The -liftborder value a map's border lift starts from, and the value it
// leaves for the next map (lowered when the map was too small for it). A batch
// hands it from each work to the next; it is asked for only when the lift is
// reached, so that a map waits for the one before it only there.
class LiftborderTurn {
public:
    virtual int32_t liftborder() = 0;
    virtual void leaveLiftborder(int32_t value) = 0;

protected:
    ~LiftborderTurn() = default;
};
