/*
 * Works out, from the keys that works read, create and write, which earlier works a new one must
 * wait for. add() asks predecessors() before record() enters the new work, so a work never waits
 * for itself; mustFollow() asks the same and records nothing. A work's number is its index in
 * done_, which grows by one with each add().
 */
#include "app/work_order.h"

#include <algorithm>

namespace {

bool createsKey(const FileAccess& access, const std::string& key) {
    return std::find(access.creates.begin(), access.creates.end(), key) != access.creates.end();
}

}  // namespace

std::vector<int64_t> WorkOrder::add(const FileAccess& access) {
    const int64_t work = static_cast<int64_t>(done_.size());
    std::vector<int64_t> after = predecessors(access);
    record(access, work);
    done_.push_back(false);
    return after;
}

std::vector<int64_t> WorkOrder::mustFollow(const FileAccess& access) const { return predecessors(access); }

void WorkOrder::markDone(int64_t work) { done_[static_cast<size_t>(work)] = true; }

bool WorkOrder::isDone(int64_t work) const { return done_[static_cast<size_t>(work)]; }

// An empty list counts as done, so a work with no predecessors can start at once.
bool WorkOrder::allDone(const std::vector<int64_t>& works) const {
    return std::all_of(works.begin(), works.end(), [&](int64_t work) { return isDone(work); });
}

std::vector<int64_t> WorkOrder::predecessors(const FileAccess& access) const {
    std::vector<int64_t> after;
    if (access.barrier) {
        // The last barrier is older than the works since it but is appended after them, hence the
        // sort. No work is in both places, so no duplicates need removing.
        after = sinceBarrier_;
        if (lastBarrier_ >= 0) after.push_back(lastBarrier_);
        std::sort(after.begin(), after.end());
        return after;
    }
    if (lastBarrier_ >= 0) after.push_back(lastBarrier_);
    for (const std::string& key : access.reads) {
        const auto found = keys_.find(key);
        if (found == keys_.end()) continue;
        if (found->second.writer >= 0) after.push_back(found->second.writer);
        // A directory the work makes itself exists when it looks, whoever else makes it.
        if (createsKey(access, key)) continue;
        after.insert(after.end(), found->second.creators.begin(), found->second.creators.end());
    }
    // Other creators of the key are not waited for: works that make the same directory may run in
    // either order.
    for (const std::string& key : access.creates) {
        const auto found = keys_.find(key);
        if (found == keys_.end()) continue;
        if (found->second.writer >= 0) after.push_back(found->second.writer);
        after.insert(after.end(), found->second.readers.begin(), found->second.readers.end());
    }
    for (const std::string& key : access.writes) {
        const auto found = keys_.find(key);
        if (found == keys_.end()) continue;
        if (found->second.writer >= 0) after.push_back(found->second.writer);
        after.insert(after.end(), found->second.readers.begin(), found->second.readers.end());
        after.insert(after.end(), found->second.creators.begin(), found->second.creators.end());
    }
    // One work can be found through several keys: if work 3 wrote two files that are read here,
    // the list holds 3 twice until unique drops one.
    std::sort(after.begin(), after.end());
    after.erase(std::unique(after.begin(), after.end()), after.end());
    return after;
}

void WorkOrder::record(const FileAccess& access, int64_t work) {
    if (access.barrier) {
        lastBarrier_ = work;
        sinceBarrier_.clear();
        // Everything later follows the barrier, and through it everything before.
        keys_.clear();
        return;
    }
    sinceBarrier_.push_back(work);
    for (const std::string& key : access.reads) {
        // Looking into a directory it made itself is no read of what others left.
        if (createsKey(access, key)) continue;
        keys_[key].readers.push_back(work);
    }
    for (const std::string& key : access.creates) keys_[key].creators.push_back(work);
    // Writes are entered last, so a key the work both reads and writes keeps only its writer
    // entry. Clearing the others loses no order, because this writer already follows them: if 0
    // reads a key, 1 writes it and 2 reads it, 2 waits for 1, and 1 for 0.
    for (const std::string& key : access.writes) {
        KeyState& state = keys_[key];
        state.writer = work;
        state.readers.clear();
        state.creators.clear();
    }
}
