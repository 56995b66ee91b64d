#include "app/archive_conversion.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/archive_entry_io.h"
#include "app/archive_plan.h"
#include "app/archive_run.h"
#include "app/archive_writers.h"
#include "app/batch_run.h"
#include "app/console.h"
#include "app/height_file_output.h"
#include "app/held_entry_files.h"
#include "app/output_folder.h"
#include "app/path_text.h"
#include "app/verbose_notes.h"
#include "image/depth_transfer.h"
#include "image/image.h"
#include "image/image_writers.h"
#include "support/archive_access.h"
#include "support/archive_folder.h"
#include "support/folder_making.h"
#include "support/host_files.h"
#include "support/path_resolution.h"
#include "support/text_string.h"

namespace {

// The longest entry name the archive finds entries by; longer ones are never read.
constexpr uint32_t longestReadableName = 255;

// Prints one -verbose note on the file at path.
void note(const char* path, const std::string& text) { printNote("%s: %s\n", path, text.c_str()); }

// One companion's outcome: whether it received the depth (and counts), and
// its -verbose note, if any.
struct CompanionOutcome {
    bool counted = false;
    bool writeFailed = false;
    std::string note;
};

// Reads the companion at index, fills it with the depth of normalMap and
// writes it. What did not receive the depth keeps the bytes the archive
// holds; a failed write leaves the file as it was.
CompanionOutcome fillCompanion(ArchiveRun& run, int32_t mapIndex, int32_t index, const Image& normalMap,
                               Image& companion) {
    CompanionOutcome outcome;
    const EntryFile& file = run.file(index);
    const auto noted = [&](const std::string& text) {
        outcome.note += std::string(file.path.text()) + ": " + text;
        return outcome;
    };
    // A companion whose file may not be touched is passed over like one that does not load.
    if (!file.touchable()) return noted("companion passed over: " + file.whyUntouchable());
    std::unique_ptr<FileTurn> ownTurn = std::make_unique<FileTurn>();
    FileTurn& turn = *ownTurn;
    FailureReason unread;
    std::string unplaced;
    // No folders are made for companions.
    const bool read = readEntryTurn(run, index, false, turn, &unread, &unplaced);
    if (!unplaced.empty()) {
        outcome.writeFailed = true;
        outcome.note = unplaced + "\n";  // the first of its notes
    }
    if (!read) {
        if (isPassedOver(unread)) return noted("companion passed over: " + describeFailure(unread));
        return noted("companion not read, left as it was: " + describeFailure(unread));
    }
    FailureReason load;
    const bool loaded = readMap(companion, turn.read, &load);
    // What stays as extracted is written by replacement like every result.
    const auto asInArchive = [&](const std::string& why) {
        const std::string unwritten = leaveAsInArchive(run.reader, turn);
        // In place: what an earlier map handed on goes.
        if (turn.extracted) run.held().release(run.heldKey(index));
        if (unwritten.empty()) return noted(why);
        outcome.writeFailed = true;
        return noted(why + "; " + unwritten);
    };
    if (!loaded) {
        return asInArchive("companion not read, left as it was: " +
                           describeFailure(turn.extracted ? load : turn.extraction));
    }
    const std::string fallback = turn.extracted ? std::string()
                                                : "companion not extracted (" + describeFailure(turn.extraction) +
                                                      "); the file already there was used";
    // A grey normal map gives no depth, and its companions are written back as
    // they are; a companion without three colour channels cannot hold depth.
    if (companion.components < 3) {
        if (!turn.extracted)
            return noted(fallback +
                         "; it did not receive the depth: has 1 channel; the depth "
                         "needs three colour channels beside it");
        return asInArchive(
            "companion did not receive the depth, left as in the archive: has 1 channel; the depth needs three "
            "colour channels beside it");
    }
    if (normalMap.components == 4 && !transferDepth(normalMap, companion)) {
        if (!turn.extracted) return noted(fallback + "; it did not receive the depth: not enough memory");
        return asInArchive("companion did not receive the depth, left as in the archive: not enough memory");
    }
    FailureReason write;
    bool written;
    if (turn.placed) {
        // Where a later map writes it again, written whole and handed on.
        const Status encoded = encodeTga(companion, sinkInto(turn.out));
        if (!encoded.ok()) {
            write = encoded.reason;
            run.held().release(run.heldKey(index));
        }
        written = encoded.ok() && settleWritten(run.held(), run.heldKey(index), ownTurn,
                                                run.laterWrites(index, mapIndex) && turn.extracted, &write);
    } else {
        // The file already there, which could not be replaced when it was placed.
        PlacedReplacement out;
        written = out.open(turn.place, &write) && writeImage(companion, out, &write);
        run.held().release(run.heldKey(index));
    }
    if (!written) {
        outcome.writeFailed = true;
        if (!fallback.empty()) outcome.note += std::string(file.path.text()) + ": " + fallback + "\n";
        outcome.note += std::string(file.path.text()) + ": companion not written: " + describeFailure(write);
        return outcome;
    }
    outcome.counted = true;
    if (!fallback.empty()) noted(fallback);
    return outcome;
}

// The companions of one map, filled in their turns.
struct CompanionsFilled {
    int32_t count = 0;               // those that received the depth
    bool written = true;             // false: a write failed
    std::vector<std::string> notes;  // -verbose notes, printed after the line
};

CompanionsFilled fillCompanions(ArchiveRun& run, const MapPlan& plan, const Image& normalMap) {
    CompanionsFilled filled;
    Image companion;
    for (const int32_t other : companionTurns(plan)) {
        CompanionOutcome outcome = fillCompanion(run, plan.index, other, normalMap, companion);
        if (outcome.counted) ++filled.count;
        if (outcome.writeFailed) filled.written = false;
        if (run.values.verbose && !outcome.note.empty()) filled.notes.push_back(std::move(outcome.note));
    }
    return filled;
}

// Ends the map's line with "ERROR", counts it, and under -verbose says why.
bool endInError(const Settings& values, RunTally& tally, const char* shownPath, const std::string& why) {
    printPiece("ERROR\n");
    ++tally.failed;
    if (values.verbose) note(shownPath, why);
    return false;
}

// What becomes of the file a normal map was read from when its line ends in
// "ERROR".
enum class FailedMapFile {
    asInArchive,  // it stays as extracted: written again as the archive holds it
    removed,      // it goes, as an extracted copy that is not kept would (only what this run unpacked)
    untouched,    // only height files are written (-heightfile 2): nothing else, and nothing goes
};

// Leaves the file of the map's turn as `fate` says and ends the line in "ERROR".
bool failReadMap(ArchiveRun& run, RunTally& tally, const char* shownPath, int32_t index,
                 std::unique_ptr<FileTurn>& turn, FailedMapFile fate, const std::string& why) {
    std::string unwritten;
    if (fate == FailedMapFile::asInArchive && turn->extracted) {
        FailureReason write;
        if (!run.reader.writeAsInArchive(turn->read, turn->out, &write, false) ||
            !settleWritten(run.held(), run.heldKey(index), turn, run.laterWrites(index, index) && turn->extracted,
                           &write)) {
            run.held().release(run.heldKey(index));
            unwritten = "not written: " + describeFailure(write);
        }
    }
    endInError(run.values, tally, shownPath, why);
    if (fate == FailedMapFile::removed && turn->extracted) removeOwnFile(run, index, turn);
    if (fate != FailedMapFile::asInArchive && turn) turn->out.abandon();
    if (run.values.verbose && !unwritten.empty()) note(shownPath, unwritten);
    return false;
}

// The line of a map refused from its header: its size, then "ERROR". Its
// file stays as the archive holds it, copied piece by piece, as after any
// size the pipeline does not take.
bool failSizeFromHeader(ArchiveRun& run, RunTally& tally, const char* shownPath, int32_t index,
                        std::unique_ptr<FileTurn>& turn, const PeekedSize& size) {
    printPiece("(%i,%i) - ", size.width, size.height);
    return failReadMap(run, tally, shownPath, index, turn,
                       heightFileOnly(run.values) ? FailedMapFile::untouched : FailedMapFile::asInArchive,
                       describeSize(size.width, size.height));
}

// Writes the converted map where its file was read from (handed on where a
// later map writes it); false with reason when it could not be.
bool writeConvertedMap(ArchiveRun& run, int32_t index, std::unique_ptr<FileTurn>& turn, const Image& normalMap,
                       FailureReason* reason) {
    bool written;
    if (turn->placed) {
        const Status encoded = encodeTga(normalMap, sinkInto(turn->out));
        if (!encoded.ok()) *reason = encoded.reason;
        written = encoded.ok() && settleWritten(run.held(), run.heldKey(index), turn,
                                                run.laterWrites(index, index) && turn->extracted, reason);
    } else {
        // The file already there, which could not be replaced when it was placed.
        PlacedReplacement out;
        written = out.open(turn->place, reason) && writeImage(normalMap, out, reason);
    }
    if (!written || turn) run.held().release(run.heldKey(index));
    return written;
}

// Converts the normal map of the plan and prints the rest of its line. Returns
// false when the line ended in "ERROR" or a file could not be written.
// unplaced: the -verbose note on what an earlier map handed on of its file
// that could not be put in place before the file was read, or empty.
bool convertNormalMap(ArchiveRun& run, const MapPlan& plan, BatchContext& batch, std::string& unplaced) {
    const EntryFile& file = run.file(plan.index);
    const Settings& values = run.values;
    const bool keep = (values.saveflags & keepNormalMaps) != 0 && !heightFileOnly(values);
    // A file of the map's name goes as an extracted copy would, but never
    // when only height files are written.
    const bool removesFileOfItsName = !keep && !heightFileOnly(values);
    RunTally& tally = batch.tally();
    const char* shownPath = file.formed ? file.path.text() : run.entries.names.items[plan.index].text();
    if (!file.touchable()) return endInError(values, tally, shownPath, file.whyUntouchable());

    // A side the pipeline never takes is refused from the entry's header: the
    // picture is neither read nor held (failSizeFromHeader).
    const PeekedSize refused = sizeRefusedFromHeader(run.reader, plan.index);
    // Everything large, the reading too, waits for the memory it needs.
    if (!refused.known) admitNormalMap(run.reader, plan, values, batch);

    std::unique_ptr<FileTurn> ownTurn = std::make_unique<FileTurn>();
    FileTurn& turn = *ownTurn;
    FailureReason unread;
    // Nothing was unpacked over a file of the map's name unless the entry's
    // own bytes were read (turn.extracted): only then does it go, as the
    // extracted copy went. A file this run did not write is never deleted.
    const EntryReach reach = refused.known ? EntryReach::header : EntryReach::picture;
    if (!readEntryTurn(run, plan.index, true, turn, &unread, &unplaced, reach)) {
        return endInError(values, tally, shownPath, describeFailure(unread));
    }
    if (refused.known && turn.extracted) return failSizeFromHeader(run, tally, shownPath, plan.index, ownTurn, refused);
    // Not extracted: the file already there is converted instead, and waits
    // as the entry's map would.
    if (refused.known) admitNormalMap(run.reader, plan, values, batch);
    Image normalMap;
    FailureReason load;
    if (!readMap(normalMap, turn.read, &load)) {
        const FailedMapFile fate = heightFileOnly(values) ? FailedMapFile::untouched
                                   : keep                 ? FailedMapFile::asInArchive
                                                          : FailedMapFile::removed;
        return failReadMap(run, tally, shownPath, plan.index, ownTurn, fate,
                           describeFailure(turn.extracted ? load : turn.extraction));
    }
    printPiece("(%i,%i) - ", normalMap.width, normalMap.height);
    // The picture holds what the conversion needs: the bytes go before its
    // peak, unless the map's size ends it here.
    if (pipelineTakesSize(values, normalMap.width, normalMap.height)) turn.read.bytes.reset();
    // Archive maps are TGAs, whose alpha is the depth's place, not a mask.
    const MapResult result = run.convert(normalMap, values, batch.solver(), &batch, false, -1);
    if (!result.converted()) {
        // Bytes let go are read again for the file that stays.
        ReadFile again;
        if (turn.extracted && turn.read.whole && !turn.read.bytes) {
            if (run.reader.read(plan.index, again, nullptr) && again.whole) {
                turn.read = std::move(again);
            } else {
                turn.read.whole = false;  // copied from the archive instead, which says why it fails
            }
        }
        return failReadMap(run, tally, shownPath, plan.index, ownTurn,
                           heightFileOnly(values) ? FailedMapFile::untouched : FailedMapFile::asInArchive,
                           describeMapFailure(normalMap, result));
    }

    // What the turn tells, kept: the turn goes where its file is handed on.
    const bool extracted = turn.extracted;
    const FailureReason extraction = turn.extraction;
    FailureReason write;
    const bool written = !keep || writeConvertedMap(run, plan.index, ownTurn, normalMap, &write);
    if (!keep) turn.out.abandon();
    const CompanionsFilled companions = fillCompanions(run, plan, normalMap);
    printPiece("(%i) OK\n", companions.count);
    ++tally.converted;
    tally.written += companions.count + (keep && written ? 1 : 0);
    if (values.verbose) {
        if (!extracted) {
            note(shownPath, "not extracted (" + describeFailure(extraction) + "); the file already there was used");
        }
        if (!written) note(shownPath, "not written: " + describeFailure(write));
        printMapNotes(shownPath, values, result);
        for (const std::string& line : companions.notes) printNote("%s\n", line.c_str());
    }
    // A map without four channels got no depth, so no height file.
    bool heightWritten = true;
    for (const HeightFileKind kind : {HeightFileKind::png, HeightFileKind::exr}) {
        if (!writesHeightFile(values, kind) || !result.gotDepth) continue;
        if (writeArchiveHeightFile(run, plan.index, result.heights, kind)) {
            ++tally.written;
        } else {
            heightWritten = false;
        }
    }

    // A file of the map's name from before goes, as an extracted copy went;
    // one that stays although it should not fails the run.
    bool removed = true;
    if (removesFileOfItsName && extracted && !removeOwnFile(run, plan.index, ownTurn)) {
        removed = false;
        if (values.verbose) note(shownPath, std::string("extracted file not deleted: ") + std::strerror(errno));
    }
    return written && companions.written && heightWritten && removed;
}

// Whether text begins with lowerPrefix, the letters of text taken in lower case.
bool beginsWithIgnoringCase(const char* text, const char* lowerPrefix) {
    for (; *lowerPrefix; ++text, ++lowerPrefix) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *lowerPrefix) return false;
    }
    return true;
}

// Where an entry that a person would take for a normal map has "_local." (in
// any case); null for other entries.
const char* lookalikeMarker(const char* name) {
    static const char marker[] = "_local.";
    const char* at = name;
    while (*at && !beginsWithIgnoringCase(at, marker)) ++at;
    return *at ? at : nullptr;
}

// Says why an entry that is no normal map is passed over where a person
// would wonder: its marker is in another case, it is no TGA, or its name is
// too long to be found.
void notePassedOver(const ArchiveRun& run, int32_t index, uint32_t storedLength) {
    static const char marker[] = "_local.";
    const TextString& name = run.entries.names.items[index];
    TextString path;
    const char* shown = run.entries.prefix.concat(name, path).ok() ? path.text() : name.text();
    if (storedLength > longestReadableName) {
        printNote("%s: passed over: its name is %u bytes long; entries are found by names of at most %u bytes\n", shown,
                  storedLength, longestReadableName);
        return;
    }
    const char* at = lookalikeMarker(name.text());
    if (!at) return;
    note(shown, beginsWithIgnoringCase(at + sizeof marker - 1, "tga")
                    ? "passed over: normal maps are named with \"_local.tga\" in lower case"
                    : "passed over: normal maps are TGA files named with \"_local.tga\"");
}

// Opens the archive and plans its entries into run, making the -outdir
// folder (recorded in made); false with reason when it cannot be converted
// at all (folderFailed: because that folder could not be made).
bool openArchiveRun(ArchiveRun& run, const char* archivePath, const Settings& values, MadeFolders& made,
                    FailureReason& reason, bool& folderFailed) {
    std::unique_ptr<OpenArchive> first(new (std::nothrow) OpenArchive);
    if (!first || !run.path.assign(archivePath).ok()) {
        recordFailure(&reason, FailureKind::outOfMemory);
        return false;
    }
    if (!first->open(archivePath, &reason)) return false;
    std::vector<int32_t> listed;
    // Without its prefix the output would land in the wrong directory.
    if (!outputPrefixOf(archivePath, values.outdir, run.entries.prefix) ||
        !sortEntries(first->names(), run.entries.names, listed)) {
        recordFailure(&reason, FailureKind::outOfMemory);
        return false;
    }
    if (!values.outdir.empty()) {
        const Status folder = makeOutputFolder(values.outdir, made);
        if (!folder.ok()) {
            reason = folder.reason;
            folderFailed = true;
            return false;
        }
    }
    if (!identifyFile(archivePath, run.archiveFile) || !run.folder.open(run.entries.prefix.text())) {
        recordSystemFailure(&reason, FailureKind::cannotRead, errno);
        return false;
    }
    run.values = values;
    formEntryFiles(run.entries, run.archiveFile);
    // Held open while its works run: each read goes straight to its entry.
    run.reader.start(std::move(first), std::move(listed));
    return true;
}

// The work of an entry that is no normal map, or an empty one: under
// -verbose, one that a person would wonder about says why it is passed over,
// in its place.
BatchWork passedOverWork(const std::shared_ptr<ArchiveRun>& run, int32_t index) {
    BatchWork work;
    work.liftborderValue = run->values.liftborder;
    if (!run->values.verbose) return work;
    const uint32_t storedLength = run->reader.storedNameLength(index);
    if (storedLength <= longestReadableName && !lookalikeMarker(run->entries.names.items[index].text())) return work;
    work.run = [run, index, storedLength](BatchContext&) {
        notePassedOver(*run, index, storedLength);
        return true;
    };
    return work;
}

// The work of the normal map at index: its opening piece, the files it
// touches when planAccess, and its conversion.
BatchWork mapWork(const std::shared_ptr<ArchiveRun>& run, MapPlanner& planner, MapPlan plan, bool planAccess,
                  const FileAccess& archiveRead) {
    const int32_t index = plan.index;
    const char* name = run->entries.names.items[index].text();
    BatchWork work;
    work.liftborderValue = run->values.liftborder;
    const int length = std::snprintf(nullptr, 0, "%04i %s - ", index, name);
    work.opening.resize(static_cast<size_t>(std::max(length, 0)));
    std::snprintf(&work.opening[0], work.opening.size() + 1, "%04i %s - ", index, name);
    if (planAccess) work.access = planner.accessOf(plan, archiveRead);
    if (run->values.verbose) work.noteName = name;
    // The works hold the archive: the last to finish closes it.
    work.run = [run, plan = std::move(plan)](BatchContext& context) {
        std::string unplaced;
        const bool converted = convertNormalMap(*run, plan, context, unplaced);
        if (run->values.verbose && !unplaced.empty()) printNote("%s\n", unplaced.c_str());
        return placeHandedOn(*run, plan) && converted && unplaced.empty();
    };
    return work;
}

}  // namespace

bool convertArchive(BatchRun& batch, const char* archivePath, const Settings& values, BatchWork lead, bool planAccess,
                    MapConversion convert, const ArchiveWriters& writers) {
    // Nothing may be written to the archive's name before it is read.
    FileAccess archiveRead;
    if (planAccess) {
        archiveRead.read(archivePath);
        // Nor is the -outdir folder made before every earlier work that writes or makes it.
        if (!values.outdir.empty()) archiveRead.read(values.outdir.c_str());
        batch.waitBefore(archiveRead);
    }

    FailureReason reason;
    bool folderFailed = false;
    std::shared_ptr<ArchiveRun> run = std::make_shared<ArchiveRun>();
    run->writers = writers;
    if (!run->writers.held) run->writers.held = std::make_shared<HeldEntryFiles>();
    if (!openArchiveRun(*run, archivePath, values, batch.madeFolders(), reason, folderFailed)) {
        // A folder that cannot be made is named, not the archive.
        const std::string named = folderFailed ? values.outdir : archivePath;
        const std::string why = named + ": " + describeFailure(reason) + "\n";
        // What an earlier archive handed on for this one goes in place.
        const std::vector<std::string> orphans(writers.chains.fromEarlier.begin(), writers.chains.fromEarlier.end());
        for (const std::string& key : orphans) lead.access.writes.push_back(key);
        lead.run = [why, verbose = values.verbose != 0, run, orphans](BatchContext&) {
            if (verbose) printNote("%s", why.c_str());
            placeHeldKeys(*run, orphans);
            return false;
        };
        batch.submit(std::move(lead));
        return false;
    }
    run->convert = convert;

    MapPlanner planner(run->entries, values, planAccess);
    const StringList& names = run->entries.names;
    std::vector<MapPlan> plans(static_cast<size_t>(names.count));
    for (int32_t index = 0; index < names.count; ++index) {
        const int32_t stemLength = names.items[index].find(normalMapMarker);
        if (stemLength >= 0) plans[static_cast<size_t>(index)] = planner.plan(index, stemLength);
    }
    const std::vector<std::string> orphans = planWriters(*run, plans);
    // What an earlier archive handed on for a file this one, as it is now,
    // does not write goes in place before its maps.
    if (!orphans.empty()) {
        for (const std::string& key : orphans) lead.access.writes.push_back(key);
        lead.run = [run, orphans](BatchContext&) { return placeHeldKeys(*run, orphans); };
    }
    batch.submit(std::move(lead));
    for (int32_t index = 0; index < names.count; ++index) {
        const bool isMap = names.items[index].find(normalMapMarker) >= 0;
        BatchWork work =
            isMap ? mapWork(run, planner, std::move(plans[static_cast<size_t>(index)]), planAccess, archiveRead)
                  : passedOverWork(run, index);
        if (work.run) batch.submit(std::move(work));
    }
    return true;
}
