/*
 * Keeps finished but unplaced outcomes by key, so that a later writer can replace or place them.
 * settleWritten either hands an outcome to hold or commits it and drops the older one; placeHeld
 * settles what is left.
 */
#include "app/held_entry_files.h"

#include <cerrno>
#include <utility>

bool HeldEntryFiles::hold(const std::string& key, std::unique_ptr<FileTurn>& turn, bool removal) {
    // Freed even when hold then returns false.
    turn->read = ReadFile();
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = held_.find(key);
    // With 64 held, a new key is refused but a held one can still be replaced.
    if (found == held_.end() && held_.size() >= mostHeld) return false;
    Held& held = held_[key];
    held.turn = std::move(turn);
    held.removal = removal;
    return true;
}

void HeldEntryFiles::release(const std::string& key) {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_.erase(key);
}

bool HeldEntryFiles::placeHeld(const std::string& key, FailureReason* reason) {
    Held held;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = held_.find(key);
        if (found == held_.end()) return true;
        // Moved out under the lock, so the file work below runs without it.
        held = std::move(found->second);
        held_.erase(found);
    }
    if (!held.removal) return held.turn->out.commit(reason);
    if (held.turn->place.remove() || errno == ENOENT) return true;
    recordSystemFailure(reason, FailureKind::cannotWrite, errno);
    return false;
}

bool settleWritten(HeldEntryFiles& held, const std::string& key, std::unique_ptr<FileTurn>& turn, bool handsOn,
                   FailureReason* reason) {
    // A refused hold leaves turn with the caller, so the commit below can still use it.
    if (handsOn && held.hold(key, turn, false)) return true;
    const bool placed = turn->out.commit(reason);
    held.release(key);
    return placed;
}
