/*
 * Decides which map has the last word on a file that several maps write, within one archive or
 * across several, and settles the held files accordingly. planWriters has to run first: it fills
 * the run's tables of last writers, held keys and height keys, which the other functions only
 * read. While a later map still writes a file, its content can stay in the run's held files under
 * its key. The last writer puts it in place, or it is released when the file is removed or its
 * write fails.
 */
#include "app/archive_writers.h"

#include <cerrno>
#include <set>

#include "app/console.h"
#include "app/output_folder.h"
#include "app/verbose_notes.h"
#include "support/path_resolution.h"

namespace {

// Prints one -verbose note on the file at path.
void note(const char* path, const std::string& text) { printNote("%s: %s\n", path, text.c_str()); }

// The key under which the file system knows path, or empty when it cannot be told.
std::string fileKey(const char* path) {
    // An unsure answer counts as no key. planWriters then treats the file as shared with no other
    // archive instead of matching it to a wrong one.
    const ResolvedPath resolved = resolvePath(path);
    return resolved.unsure || resolved.keys.empty() ? "" : resolved.keys.front();
}

// The keys of the map's height files (PNG, EXR) where other archives write
// them too; empty otherwise.
std::array<std::string, 2> heightKeysOf(const ArchiveRun& run, int32_t index) {
    const auto found = run.heightKeys.find(index);
    return found == run.heightKeys.end() ? std::array<std::string, 2>() : found->second;
}

}  // namespace

// Expects one plan per entry, at the entry's own index; those of entries that are not maps are
// skipped. Returns the keys that earlier archives hand on but no map here writes, so that the
// caller can still deal with them.
std::vector<std::string> planWriters(ArchiveRun& run, const std::vector<MapPlan>& plans) {
    const ArchiveChainRole& chains = run.writers.chains;
    const size_t count = plans.size();
    run.lastWriter.assign(count, -1);
    run.toLater.assign(count, 0);
    run.heldKeys.resize(count);
    std::vector<int32_t> writers(count, 0);
    const bool ownFile = !heightFileOnly(run.values);
    for (size_t index = 0; index < count; ++index) {
        const MapPlan& plan = plans[index];
        if (run.entries.names.items[static_cast<int32_t>(index)].find(normalMapMarker) < 0) continue;
        if (ownFile) {
            // Maps are visited by rising index, so the last assignment is the last map to write.
            // If maps 4 and 9 both fill entry 6, its count goes to 2 and its last writer from 4 to
            // 9.
            ++writers[index];
            run.lastWriter[index] = static_cast<int32_t>(index);
        }
        for (const int32_t other : companionTurns(plan)) {
            // A companion of both kinds comes twice in one map's turns.
            if (run.lastWriter[static_cast<size_t>(other)] == plan.index) continue;
            ++writers[static_cast<size_t>(other)];
            run.lastWriter[static_cast<size_t>(other)] = plan.index;
        }
    }
    // Where other archives write files of this one's, the keys of those its
    // maps write (of the others, nothing is held).
    const auto chained = [&](const std::string& key) {
        return !key.empty() && (chains.fromEarlier.count(key) || chains.toLater.count(key));
    };
    std::set<std::string> taken;
    for (size_t index = 0; index < count; ++index) {
        const EntryFile& file = run.file(static_cast<int32_t>(index));
        // Resolving a path asks the file system, so it is done only where another archive is
        // involved and a map here really writes the file.
        const bool keyed = chains.any() && writers[index] > 0 && file.touchable();
        const std::string key = keyed ? fileKey(file.path.text()) : std::string();
        // A file shared between archives is held under its file system key, under which the other
        // archive finds it too. Otherwise the run's tag and the index make the name, the tag
        // followed by 12 for entry 12.
        run.heldKeys[index] = chained(key) ? key : run.writers.tag + std::to_string(index);
        // Kept apart from lastWriter: a file that one map here writes and a later archive takes
        // over ends with lastWriter -1, and this flag alone makes laterWrites say yes.
        run.toLater[index] = chained(key) && chains.toLater.count(key) ? 1 : 0;
        // An earlier archive's map writes it too.
        if (chained(key) && chains.fromEarlier.count(key)) {
            // A key exists only for an entry with at least one writer here, so this brings the
            // count to 2 or more and the last writer survives the test below.
            ++writers[index];
            taken.insert(key);
        }
        // Only what more than one map writes is handed on.
        if (writers[index] < 2) run.lastWriter[index] = -1;
        if (!chains.any() || run.entries.names.items[static_cast<int32_t>(index)].find(normalMapMarker) < 0) continue;
        std::array<std::string, 2> heights;
        for (const HeightFileKind kind : {HeightFileKind::png, HeightFileKind::exr}) {
            if (!writesHeightFile(run.values, kind) || !file.touchable()) continue;
            const std::string heightKey = fileKey(heightFilePath(file.path.text(), kind).c_str());
            if (chained(heightKey)) heights[kind == HeightFileKind::png ? 0 : 1] = heightKey;
        }
        if (heights[0].empty() && heights[1].empty()) continue;
        run.heightKeys[static_cast<int32_t>(index)] = heights;
        taken.insert(heights.begin(), heights.end());
    }
    std::vector<std::string> orphans;
    for (const std::string& key : chains.fromEarlier) {
        if (!taken.count(key)) orphans.push_back(key);
    }
    return orphans;
}

// What an earlier map left for this file may be held and not yet on disk. The callback puts it
// there just before the file is read, so that this map builds on that result and not on older
// content. unplaced must point to a string, as the callback may write to it.
bool readEntryTurn(ArchiveRun& run, int32_t index, bool make, FileTurn& turn, FailureReason* reason,
                   std::string* unplaced, EntryReach reach) {
    return readTurn(run.reader, run.folder, run.file(index), index, make, turn, reason, reach, [&] {
        // Where the file cannot be replaced either (a full disk), nothing is
        // written over it: what was handed on goes with the write that fails.
        if (!turn.placed) return;
        FailureReason placing;
        // A failure here does not stop the read, which goes on with the file as it stands on disk;
        // the caller learns of it through unplaced only.
        if (!run.held().placeHeld(run.heldKey(index), &placing)) {
            *unplaced = std::string(run.file(index).path.text()) + ": not written: " + describeFailure(placing);
        }
    });
}

// Tries each file even after one has failed, and returns false if any could not be placed. The
// reasons are printed only with -verbose.
bool placeHandedOn(ArchiveRun& run, const MapPlan& plan) {
    bool placed = true;
    const auto place = [&](const std::string& key, const std::string& path) {
        FailureReason reason;
        if (run.held().placeHeld(key, &reason)) return;
        placed = false;
        if (run.values.verbose) note(path.c_str(), "not written: " + describeFailure(reason));
    };
    std::vector<int32_t> files = companionTurns(plan);
    files.push_back(plan.index);
    for (const int32_t other : files) {
        // A map places only what nobody writes after it. With last writer 9 for entry 6, map 4
        // passes it by and map 9 places it; -1 matches no map, and a file that a later archive
        // takes over stays held for that one.
        if (run.lastWriter[static_cast<size_t>(other)] != plan.index || run.toLater[static_cast<size_t>(other)])
            continue;
        place(run.heldKey(other), std::string(run.file(other).path.text()));
    }
    const std::array<std::string, 2> heights = heightKeysOf(run, plan.index);
    for (size_t kind = 0; kind < heights.size(); ++kind) {
        const std::string& key = heights[kind];
        // Height files have no lastWriter entry. They matter here only when an earlier archive
        // handed them on and no later one takes them.
        if (key.empty() || !run.writers.chains.fromEarlier.count(key) || run.writers.chains.toLater.count(key))
            continue;
        place(key,
              heightFilePath(run.file(plan.index).path.text(), kind == 0 ? HeightFileKind::png : HeightFileKind::exr));
    }
    return placed;
}

// For keys that belong to no map of this run, such as those planWriters returns; with no entry to
// name, the note shows the key itself.
bool placeHeldKeys(ArchiveRun& run, const std::vector<std::string>& keys) {
    bool placed = true;
    for (const std::string& key : keys) {
        FailureReason reason;
        if (run.held().placeHeld(key, &reason)) continue;
        placed = false;
        if (run.values.verbose) note(key.c_str(), "not written: " + describeFailure(reason));
    }
    return placed;
}

// The unfinished replacement is dropped first. Where a later map writes the file, the turn is held
// and nothing is removed now; if holding fails, the file is removed after all, which needs hold to
// leave turn filled when it returns false.
bool removeOwnFile(ArchiveRun& run, int32_t index, std::unique_ptr<FileTurn>& turn) {
    turn->out.abandon();
    if (run.laterWrites(index, index) && run.held().hold(run.heldKey(index), turn, true)) return true;
    // A file that is already gone counts as removed.
    const bool removed = turn->place.remove() || errno == ENOENT;
    // Saved before release, which may change errno, so that the caller still sees why the removal
    // failed.
    const int error = errno;
    run.held().release(run.heldKey(index));
    errno = error;
    return removed;
}

bool writeArchiveHeightFile(ArchiveRun& run, int32_t index, const HeightField& heights, HeightFileKind kind) {
    const EntryFile& file = run.file(index);
    // Empty where no other archive writes this height file; the count in toLater is then what
    // decides whether it is handed on.
    const std::string key = heightKeysOf(run, index)[kind == HeightFileKind::png ? 0 : 1];
    const auto write = [&](const HeightField& field, FailureReason* reason) {
        const std::string target = heightFilePath(file.path.text(), kind);
        // The height file's path has to begin with the same folder prefix as the entry's own,
        // since relativeFrom was measured on that one.
        const std::string relative = target.substr(file.relativeFrom);
        std::unique_ptr<FileTurn> turn = std::make_unique<FileTurn>();
        // The order matters: reach makes the folders and fills the place that the replacement is
        // then prepared in.
        if (run.folder.reach(relative.c_str(), true, turn->place, reason) &&
            prepareHeightFileAt(field, turn->place, target.c_str(), turn->out, reason)) {
            return settleWritten(run.held(), key, turn, run.writers.chains.toLater.count(key) > 0, reason);
        }
        // Nothing new can be written, so what was held under this key is given up as well and is
        // not placed later as if it were this map's result.
        run.held().release(key);
        return false;
    };
    return writeHeightFile(run.values, file.path.text(), heights, write, kind);
}
