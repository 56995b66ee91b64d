/*
 * Settles which finished but uncommitted results go in place. ResultChain keeps at most one
 * PreparedOutputs under its mutex, while TakenOver finds files by key in a shared HeldEntryFiles
 * and passes over keys that a later archive takes over.
 */
#include "app/result_chain.h"

#include <utility>

#include "app/console.h"
#include "app/held_entry_files.h"
#include "app/verbose_notes.h"

void ResultChain::hold(std::unique_ptr<PreparedOutputs> outputs) {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_ = std::move(outputs);
}

void ResultChain::release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_.reset();
}

bool ResultChain::commitHeld(const Settings& values) {
    // Moving held_ out under the lock empties the chain, so a second call finds nothing, and the
    // commits run without holding up other threads.
    std::unique_ptr<PreparedOutputs> held;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held = std::move(held_);
    }
    if (!held) return true;
    bool committed = true;
    const auto commit = [&](PlacedReplacement& out, const std::string& path) {
        FailureReason reason;
        // A replacement that is not open counts as no failure, and a failed commit does not keep
        // the next from being tried.
        if (!out.isOpen() || out.commit(&reason)) return;
        committed = false;
        if (values.verbose) printNote("%s: not written: %s\n", path.c_str(), describeFailure(reason).c_str());
    };
    commit(held->tga, held->output);
    commit(held->png, heightFilePath(held->output.c_str(), HeightFileKind::png));
    commit(held->exr, heightFilePath(held->output.c_str(), HeightFileKind::exr));
    return committed;
}

void TakenOver::letGo(const std::string& key) const {
    if (held && !key.empty() && !handsOn(key)) held->release(key);
}

bool TakenOver::placeRest(const Settings& values) const {
    if (!held) return true;
    bool placed = true;
    for (const std::string* key : {&result, &png, &exr}) {
        FailureReason reason;
        if (key->empty() || handsOn(*key) || held->placeHeld(*key, &reason)) continue;
        placed = false;
        if (values.verbose) printNote("%s: not written: %s\n", key->c_str(), describeFailure(reason).c_str());
    }
    return placed;
}
