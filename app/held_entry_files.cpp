#include "app/held_entry_files.h"

#include <cerrno>
#include <utility>

bool HeldEntryFiles::hold(int32_t index, std::unique_ptr<FileTurn>& turn, bool removal) {
    turn->read = ReadFile();
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = held_.find(index);
    if (found == held_.end() && held_.size() >= mostHeld) return false;
    Held& held = held_[index];
    held.turn = std::move(turn);
    held.removal = removal;
    return true;
}

void HeldEntryFiles::release(int32_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_.erase(index);
}

bool HeldEntryFiles::placeHeld(int32_t index, FailureReason* reason) {
    Held held;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = held_.find(index);
        if (found == held_.end()) return true;
        held = std::move(found->second);
        held_.erase(found);
    }
    if (!held.removal) return held.turn->out.commit(reason);
    if (held.turn->place.remove() || errno == ENOENT) return true;
    recordSystemFailure(reason, FailureKind::cannotWrite, errno);
    return false;
}

bool settleWritten(HeldEntryFiles& held, int32_t index, std::unique_ptr<FileTurn>& turn, bool handsOn,
                   FailureReason* reason) {
    if (handsOn && turn->extracted && held.hold(index, turn, false)) return true;
    const bool placed = turn->out.commit(reason);
    held.release(index);
    return placed;
}
