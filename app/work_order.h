#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/file_access.h"

// Which work of a batch must wait for which: the works are added in program
// order, each with what it does to the file system (FileAccess), and each
// must follow the earlier works it shares files with (see app/file_access.h).
// No threads: the batch asks it and does the waiting.
class WorkOrder {
public:
    // Adds the next work (numbered 0, 1, ... in order) and returns the works it
    // must follow, in increasing order.
    std::vector<int64_t> add(const FileAccess& access);
    // The works added so far that a step with `access` must follow, for a
    // step that is not a work of its own (such as opening an archive).
    std::vector<int64_t> mustFollow(const FileAccess& access) const;

    // A work is done: those that follow it no longer wait for it.
    void markDone(int64_t work);
    bool isDone(int64_t work) const;
    // Whether every work of the list is done.
    bool allDone(const std::vector<int64_t>& works) const;

private:
    std::vector<int64_t> predecessors(const FileAccess& access) const;
    void record(const FileAccess& access, int64_t work);

    // Per key: the last work that writes it, and the works that read it and
    // that create it (a directory) since.
    struct KeyState {
        int64_t writer = -1;
        std::vector<int64_t> readers;
        std::vector<int64_t> creators;
    };
    std::map<std::string, KeyState> keys_;
    int64_t lastBarrier_ = -1;
    std::vector<int64_t> sinceBarrier_;
    std::vector<bool> done_;  // by work
};
