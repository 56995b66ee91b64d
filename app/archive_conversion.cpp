#include "app/archive_conversion.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/batch_run.h"
#include "app/companion_name.h"
#include "app/console.h"
#include "app/depth_pipeline.h"
#include "app/entry_name_order.h"
#include "app/height_file_output.h"
#include "app/output_folder.h"
#include "app/map_conversion.h"
#include "app/path_text.h"
#include "app/verbose_notes.h"
#include "image/buffer_size.h"
#include "image/depth_transfer.h"
#include "image/image.h"
#include "image/image_readers.h"
#include "image/image_size_peek.h"
#include "image/image_writers.h"
#include "image/tga_format.h"
#include "support/archive_access.h"
#include "support/archive_entry_path.h"
#include "support/archive_folder.h"
#include "support/entry_name_safety.h"
#include "support/folder_making.h"
#include "support/host_files.h"
#include "support/string_list.h"
#include "support/text_string.h"

namespace {

constexpr const char* normalMapMarker = "_local.tga";

// The bits of -saveflags: which maps keep the depth.
constexpr int32_t keepNormalMaps = 1;
constexpr int32_t fillDiffuseMaps = 2;
constexpr int32_t fillSpecularMaps = 4;

// The longest entry name the archive finds entries by; longer ones are never read.
constexpr uint32_t longestReadableName = 255;

// Maps that share more companions than this are planned as barriers instead
// of listing every companion's file for every map: thousands of maps sharing
// thousands of companions would make the plan quadratic.
constexpr size_t largestListedCompanions = 64;

// The archive path up to and including its last separator, "/" or on Windows
// "\\" too: the folder that holds the archive, as typed. Empty when it has
// none, so that output goes to the current directory. False when the text
// could not be held.
bool directoryPrefixOf(const char* archivePath, TextString& prefix) {
    int32_t length = 0;
    for (int32_t i = 0; archivePath[i]; ++i) {
        if (separatesFolders(archivePath[i])) length = i + 1;
    }
    if (!prefix.assign(archivePath).ok()) return false;
    prefix.setChar(length, '\0');
    return true;
}

// The folder the archive's files go below, as a prefix for their names: the
// archive's own folder, or the -outdir folder. False when the text could not
// be held.
bool outputPrefixOf(const char* archivePath, const std::string& outdir, TextString& prefix) {
    if (outdir.empty()) return directoryPrefixOf(archivePath, prefix);
    return prefix.assign(joinFolder(outdir, "").c_str()).ok();
}

// Prints one -verbose note on the file at path.
void note(const char* path, const std::string& text) { printNote("%s: %s\n", path, text.c_str()); }

// The file of one entry: its path (the archive's folder as typed, then the
// name with "/" between folders), and whether the program may touch it.
struct EntryFile {
    TextString path;
    int32_t relativeFrom = 0;  // where the part below the archive's folder begins
    bool formed = false;       // false: the path could not be held in memory
    bool safe = false;         // the name stays below the folder
    bool device = false;       // a component of the name is a Windows device
    bool isArchive = false;    // the path names the archive being read

    const char* relative() const { return path.text() + relativeFrom; }
    bool touchable() const { return formed && safe && !isArchive; }
    // Why touchable said no.
    std::string whyUntouchable() const {
        if (!formed) return describeFailure(FailureReason{FailureKind::outOfMemory});
        if (!safe)
            return describeFailure(FailureReason{device ? FailureKind::deviceEntryName : FailureKind::unsafeEntryName});
        return "its file would be the archive itself";
    }
};

// An entry's first bytes, looked at once for the memory it takes.
struct EntryPeek {
    bool read = false;
    int32_t count = 0;
    uint8_t header[tga::headerSize] = {};
    uint64_t entrySize = 0;
};

// The companions of the maps that share a stem: every entry of the stem's
// block in sorted order that is a companion of a kind saveflags chooses.
struct CompanionGroup {
    struct Member {
        int32_t index;
        bool diffuse;
        bool specular;
    };
    std::vector<Member> members;  // by index
    std::once_flag peakOnce;
    int64_t peakBytes = 0;  // the largest one's, while it and the map are held
};

// One normal map of the archive: its entry, its file and its companions, worked
// out once and used by the memory estimate, the file-access plan and the
// conversion.
struct MapPlan {
    int32_t index = 0;
    std::shared_ptr<CompanionGroup> companions;  // null when no kind is chosen
};

// One archive of a batch: its sorted entries, and handles on it for the works
// that read from it at the same time. The first handle is the one the entries
// were listed with; more are opened from it while all are busy.
struct ArchiveRun {
    TextString path;
    TextString prefix;
    ArchiveFolder folder;
    StringList entries;           // sorted
    std::vector<int32_t> listed;  // each sorted entry's place in the directory
    std::vector<EntryFile> files;
    FileIdentity archiveFile;
    Settings values;
    MapConversion convert;

    std::unique_ptr<std::once_flag[]> peekOnce;
    std::vector<EntryPeek> peeks;

    std::mutex mutex;
    std::condition_variable returned;
    OpenArchive* first = nullptr;  // the handle the entries were listed with
    std::vector<std::unique_ptr<OpenArchive>> idle;
    bool mayOpenMore = true;

    std::unique_ptr<OpenArchive> takeHandle() {
        std::unique_lock<std::mutex> lock(mutex);
        if (idle.empty() && mayOpenMore) {
            lock.unlock();
            std::unique_ptr<OpenArchive> opened(new (std::nothrow) OpenArchive);
            if (opened && opened->reopen(*first)) return opened;
            // The archive cannot be opened again (gone, or no memory): the
            // handles there are serve every work in turn.
            lock.lock();
            mayOpenMore = false;
        }
        returned.wait(lock, [&] { return !idle.empty(); });
        std::unique_ptr<OpenArchive> handle = std::move(idle.back());
        idle.pop_back();
        return handle;
    }

    void giveBack(std::unique_ptr<OpenArchive> handle) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            idle.push_back(std::move(handle));
        }
        returned.notify_one();
    }
};

// A handle on the archive for the scope of one read.
class ArchiveHandle {
public:
    explicit ArchiveHandle(ArchiveRun& run) : run_(run), handle_(run.takeHandle()) {}
    ~ArchiveHandle() { run_.giveBack(std::move(handle_)); }
    OpenArchive& operator*() { return *handle_; }
    OpenArchive* operator->() { return handle_.get(); }

private:
    ArchiveRun& run_;
    std::unique_ptr<OpenArchive> handle_;
};

// The first bytes of the entry at index, read once however many maps ask.
const EntryPeek& peekEntry(ArchiveRun& run, int32_t index) {
    std::call_once(run.peekOnce[index], [&] {
        EntryPeek& peek = run.peeks[static_cast<size_t>(index)];
        ArchiveHandle handle(run);
        EntryBytes bytes;
        const int32_t entry = handle->dataOf(run.listed[static_cast<size_t>(index)]);
        if (entry >= 0 && handle->read(entry, tga::headerSize, bytes)) {
            peek.read = true;
            peek.count = static_cast<int32_t>(bytes.count);
            std::copy(bytes.bytes.get(), bytes.bytes.get() + bytes.count, peek.header);
            peek.entrySize = bytes.entrySize;
        }
    });
    return run.peeks[static_cast<size_t>(index)];
}

// The bytes of the entry at index that reading it as a TGA takes: as far as
// its header lets the reader look, and no further than the entry goes.
uint64_t readableBytes(const EntryPeek& peek) {
    return std::min<uint64_t>(peek.entrySize, static_cast<uint64_t>(tgaReachableBytes(peek.header, peek.count)));
}

// a + b, or unknownBytes (which runs a work alone) where the sum would overflow.
int64_t sumOfBytes(int64_t a, int64_t b) {
    const int64_t sum = checkedByteSum(a, b);
    return sum < 0 ? BatchRun::unknownBytes : std::min(sum, BatchRun::unknownBytes);
}

// The memory that reading the entry at index and converting it (normalMap) or
// filling it with depth takes at its peak; unknownBytes when it cannot be told.
int64_t entryPeakBytes(ArchiveRun& run, int32_t index, bool normalMap) {
    const EntryPeek& peek = peekEntry(run, index);
    if (!peek.read) return BatchRun::unknownBytes;
    const uint64_t readable = readableBytes(peek);
    const int64_t fileBytes = readable > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(readable);
    if (fileBytes < 0) return BatchRun::unknownBytes;
    const PeekedSize size = peekTgaHeader(peek.header, peek.count, fileBytes);
    if (!size.known) return BatchRun::unknownBytes;
    if (normalMap) return peakBytesFor(size, padsToPowersOfTwo(run.values));
    // The picture twice, for the transfer's new buffer.
    return sumOfBytes(fileBytes, int64_t{8} * size.width * size.height);
}

// The memory converting the map takes at its peak, its companions' turns
// included: the map stays while each companion in turn is read and filled.
int64_t normalMapPeakBytes(ArchiveRun& run, const MapPlan& plan) {
    int64_t companionBytes = 0;
    if (plan.companions) {
        CompanionGroup& group = *plan.companions;
        std::call_once(group.peakOnce, [&] {
            for (const CompanionGroup::Member& member : group.members) {
                group.peakBytes = std::max(group.peakBytes, entryPeakBytes(run, member.index, false));
            }
        });
        companionBytes = group.peakBytes;
    }
    return sumOfBytes(companionBytes, entryPeakBytes(run, plan.index, true));
}

// The companions' turns for the map at index, in the order they are handled:
// the diffuse ones, then the specular ones, as saveflags chooses; of each kind
// the entries before the map from the nearest backwards, then those after it
// forwards. An entry of both kinds comes twice.
std::vector<int32_t> companionTurns(const MapPlan& plan) {
    std::vector<int32_t> turns;
    if (!plan.companions) return turns;
    const std::vector<CompanionGroup::Member>& members = plan.companions->members;
    const auto after = std::upper_bound(members.begin(), members.end(), plan.index,
                                        [](int32_t index, const CompanionGroup::Member& m) { return index < m.index; });
    auto before = after;
    while (before != members.begin() && (before - 1)->index >= plan.index) --before;
    for (const bool diffuse : {true, false}) {
        const auto chosen = [&](const CompanionGroup::Member& m) { return diffuse ? m.diffuse : m.specular; };
        for (auto at = before; at != members.begin();) {
            --at;
            if (chosen(*at)) turns.push_back(at->index);
        }
        for (auto at = after; at != members.end(); ++at) {
            if (chosen(*at)) turns.push_back(at->index);
        }
    }
    return turns;
}

// What was read for one file: the entry's bytes as far as a TGA reader looks,
// or, where the entry could not be read that far or its file not be placed,
// the file already there.
struct ReadFile {
    std::unique_ptr<uint8_t[]> bytes;
    int32_t size = 0;
    bool fromArchive = false;
    bool whole = false;  // the entry's every byte
    int32_t entry = -1;  // the archive's entry whose data it is
};

// Decodes what was read as the archive holds its maps: as a TGA, whatever
// the entry's name ends in. reason says why it could not.
bool readMap(Image& image, const ReadFile& file, FailureReason* reason) {
    const Status status = readTga(image, file.bytes.get(), file.size);
    if (!status.ok() && reason) *reason = status.reason;
    return status.ok();
}

// Reads the entry at index into file. reason says why it could not.
bool readEntry(ArchiveRun& run, int32_t index, ReadFile& file, FailureReason* reason) {
    const EntryPeek& peek = peekEntry(run, index);
    ArchiveHandle handle(run);
    file.entry = handle->dataOf(run.listed[static_cast<size_t>(index)]);
    if (file.entry < 0) {
        recordFailure(reason, FailureKind::entryNotFound);
        return false;
    }
    EntryBytes bytes;
    // The peek tells how far the reader looks; an entry whose first bytes did
    // not read is read whole, which says why it fails.
    const uint64_t limit = peek.read ? readableBytes(peek) : UINT64_MAX;
    if (!handle->read(file.entry, limit, bytes, reason)) return false;
    file.bytes = std::move(bytes.bytes);
    file.size = static_cast<int32_t>(bytes.count);
    file.whole = bytes.count == bytes.entrySize;
    file.fromArchive = true;
    return true;
}

// Writes the entry's file as the archive holds it, whole, into out and puts it
// in place.
bool writeAsInArchive(ArchiveRun& run, const ReadFile& file, PlacedReplacement& out, FailureReason* reason) {
    if (file.whole) {
        if (!out.write(file.bytes.get(), static_cast<size_t>(file.size), reason)) return false;
    } else {
        ArchiveHandle handle(run);
        const EntryPieceWriter write = [&](const uint8_t* bytes, size_t count) {
            return out.write(bytes, count, reason);
        };
        if (!handle->copy(file.entry, write, reason)) return false;
    }
    return out.commit(reason);
}

// Writes image into out, as the archive holds its maps (TGA), and puts it in place.
bool writeImage(const Image& image, PlacedReplacement& out, FailureReason* reason) {
    return commitEncoded(encodeTga(image, sinkInto(out)), out, reason);
}

// Where a file is read from and written to: its place below the archive's
// folder, the replacement that will put the new file there (opened first, as
// the file an extraction makes, so that a file that cannot be made is known
// before anything is read), and what was read.
struct FileTurn {
    EntryPlace place;
    PlacedReplacement out;
    FailureReason placement;
    bool placed = false;
    FailureReason extraction;
    bool extracted = false;  // the entry's own bytes were read and its file can be written
    ReadFile read;
};

// A file that is left as it is whatever the entry holds: a link, or a named
// pipe, a device or the like.
bool isPassedOver(const FailureReason& reason) {
    return reason.kind == FailureKind::throughLink || reason.kind == FailureKind::notRegularFile;
}

// Reads the file of the entry at index for its turn: the entry's bytes where
// they read and the file can be placed, or else the file already there.
// make: the folders on the way are made. False with reason when neither
// could be read; a link on the way gives throughLink.
bool readTurn(ArchiveRun& run, int32_t index, bool make, FileTurn& turn, FailureReason* reason) {
    const EntryFile& file = run.files[static_cast<size_t>(index)];
    if (!run.folder.reach(file.relative(), make, turn.place, &turn.placement)) {
        *reason = turn.placement;
        if (turn.placement.kind == FailureKind::throughLink) return false;
        // The entry is still read, for the reason it would fail with.
        ReadFile ignored;
        FailureReason unread;
        if (!readEntry(run, index, ignored, &unread)) *reason = unread;
        return false;
    }
    if (turn.place.isLink()) {
        recordFailure(reason, FailureKind::throughLink);
        return false;
    }
    turn.placed = turn.out.open(turn.place, &turn.placement);
    if (isPassedOver(turn.placement)) {
        *reason = turn.placement;
        return false;
    }
    const bool entryRead = readEntry(run, index, turn.read, &turn.extraction);
    turn.extracted = entryRead && turn.placed;
    if (turn.extracted) return true;
    if (!entryRead) {
        turn.read = ReadFile();
    } else {
        turn.extraction = turn.placement;  // the entry read, its file cannot be made
        turn.read = ReadFile();
    }
    FailureReason existing;
    if (turn.place.read(turn.read.bytes, turn.read.size, &existing)) return true;
    *reason = turn.extraction;
    if (existing.kind == FailureKind::throughLink) *reason = existing;
    return false;
}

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
CompanionOutcome fillCompanion(ArchiveRun& run, int32_t index, const Image& normalMap, Image& companion) {
    CompanionOutcome outcome;
    const EntryFile& file = run.files[static_cast<size_t>(index)];
    const auto noted = [&](const std::string& text) {
        outcome.note = std::string(file.path.text()) + ": " + text;
        return outcome;
    };
    // A companion whose file may not be touched is passed over like one that does not load.
    if (!file.touchable()) return noted("companion passed over: " + file.whyUntouchable());
    FileTurn turn;
    FailureReason unread;
    // No folders are made for companions.
    if (!readTurn(run, index, false, turn, &unread)) {
        if (isPassedOver(unread)) return noted("companion passed over: " + describeFailure(unread));
        return noted("companion not read, left as it was: " + describeFailure(unread));
    }
    FailureReason load;
    const bool loaded = readMap(companion, turn.read, &load);
    // What stays as extracted is written by replacement like every result.
    const auto keepAsInArchive = [&](const std::string& why) {
        FailureReason write;
        if (turn.extracted && !writeAsInArchive(run, turn.read, turn.out, &write)) {
            outcome.writeFailed = true;
            return noted(why + "; not written: " + describeFailure(write));
        }
        return noted(why);
    };
    if (!loaded) {
        return keepAsInArchive("companion not read, left as it was: " +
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
        return keepAsInArchive(
            "companion did not receive the depth, left as in the archive: has 1 channel; the depth needs three "
            "colour channels beside it");
    }
    if (normalMap.components == 4 && !transferDepth(normalMap, companion)) {
        if (!turn.extracted) return noted(fallback + "; it did not receive the depth: not enough memory");
        return keepAsInArchive("companion did not receive the depth, left as in the archive: not enough memory");
    }
    FailureReason write;
    bool written;
    if (turn.placed) {
        written = writeImage(companion, turn.out, &write);
    } else {
        // The file already there, which could not be replaced when it was placed.
        PlacedReplacement out;
        written = out.open(turn.place, &write) && writeImage(companion, out, &write);
    }
    if (!written) {
        outcome.writeFailed = true;
        if (!fallback.empty()) outcome.note = std::string(file.path.text()) + ": " + fallback + "\n";
        outcome.note += std::string(file.path.text()) + ": companion not written: " + describeFailure(write);
        return outcome;
    }
    outcome.counted = true;
    if (!fallback.empty()) noted(fallback);
    return outcome;
}

// Writes a height file of the map below the archive's folder, never through
// a link.
bool writeArchiveHeightFile(const ArchiveRun& run, const EntryFile& file, const Settings& values,
                            const HeightField& heights, HeightFileKind kind) {
    const auto write = [&](const HeightField& field, FailureReason* reason) {
        const std::string target = heightFilePath(file.path.text(), kind);
        const std::string relative = target.substr(file.relativeFrom);
        EntryPlace place;
        return run.folder.reach(relative.c_str(), true, place, reason) &&
               writeHeightFileAt(field, place, target.c_str(), reason);
    };
    return writeHeightFile(values, file.path.text(), heights, write, kind);
}

// Converts the normal map of the plan and prints the rest of its line. Returns
// false when the line ended in "ERROR" or a file could not be written.
bool convertNormalMap(ArchiveRun& run, const MapPlan& plan, BatchContext& batch) {
    const EntryFile& file = run.files[static_cast<size_t>(plan.index)];
    const TextString& name = run.entries.items[plan.index];
    const Settings& values = run.values;
    const bool keep = (values.saveflags & keepNormalMaps) != 0;
    const char* shownPath = file.formed ? file.path.text() : name.text();

    // Ends the line with "ERROR" and, under -verbose, says why.
    const auto fail = [&](const std::string& why) {
        printPiece("ERROR\n");
        if (values.verbose) note(shownPath, why);
        return false;
    };
    if (!file.touchable()) return fail(file.whyUntouchable());

    // Everything large, the reading too, waits for the memory it needs.
    if (batch.budgeted()) batch.admit(normalMapPeakBytes(run, plan));

    FileTurn turn;
    FailureReason unread;
    // Nothing was unpacked over a file of the map's name unless the entry's
    // own bytes were read (turn.extracted): only then does it go, as the
    // extracted copy went. A file this run did not write is never deleted.
    if (!readTurn(run, plan.index, true, turn, &unread)) return fail(describeFailure(unread));
    // What stays as extracted is written by replacement like every result;
    // returns the text for the note on that write when it failed.
    const auto keepAsInArchive = [&]() -> std::string {
        FailureReason write;
        if (turn.extracted && !writeAsInArchive(run, turn.read, turn.out, &write)) {
            return "not written: " + describeFailure(write);
        }
        return std::string();
    };
    // An ERROR after the file was read: the file stays as extracted.
    const auto failKeeping = [&](const std::string& why) {
        const std::string unwritten = keepAsInArchive();
        fail(why);
        if (values.verbose && !unwritten.empty()) note(shownPath, unwritten);
        return false;
    };

    Image normalMap;
    FailureReason load;
    if (!readMap(normalMap, turn.read, &load)) {
        const std::string why = describeFailure(turn.extracted ? load : turn.extraction);
        if (keep) return failKeeping(why);
        fail(why);
        turn.out.abandon();
        if (turn.extracted) turn.place.remove();
        return false;
    }
    printPiece("(%i,%i) - ", normalMap.width, normalMap.height);
    // The picture holds what the conversion needs: the bytes go before its
    // peak, unless the map's size ends it here.
    if (pipelineTakesSize(values, normalMap.width, normalMap.height)) turn.read.bytes.reset();
    // Archive maps are TGAs, whose alpha is the depth's place, not a mask.
    const MapResult result = run.convert(normalMap, values, batch.solver(), &batch, false);
    if (!result.converted()) {
        // The file stays as extracted; bytes let go are read again.
        ReadFile again;
        if (turn.extracted && turn.read.whole && !turn.read.bytes) {
            if (readEntry(run, plan.index, again, nullptr) && again.whole) {
                turn.read = std::move(again);
            } else {
                turn.read.whole = false;  // copied from the archive instead, which says why it fails
            }
        }
        return failKeeping(describeMapFailure(normalMap, result));
    }

    FailureReason write;
    bool written = true;
    if (keep) {
        if (turn.placed) {
            written = writeImage(normalMap, turn.out, &write);
        } else {
            PlacedReplacement out;
            written = out.open(turn.place, &write) && writeImage(normalMap, out, &write);
        }
    } else {
        turn.out.abandon();
    }

    Image companion;
    int32_t companionCount = 0;
    bool companionsWritten = true;
    // -verbose notes on the companions, printed after the line.
    std::vector<std::string> companionNotes;
    for (const int32_t other : companionTurns(plan)) {
        CompanionOutcome outcome = fillCompanion(run, other, normalMap, companion);
        if (outcome.counted) ++companionCount;
        if (outcome.writeFailed) companionsWritten = false;
        if (values.verbose && !outcome.note.empty()) companionNotes.push_back(std::move(outcome.note));
    }
    printPiece("(%i) OK\n", companionCount);
    if (values.verbose) {
        if (!turn.extracted) {
            note(shownPath,
                 "not extracted (" + describeFailure(turn.extraction) + "); the file already there was used");
        }
        if (!written) note(shownPath, "not written: " + describeFailure(write));
        printMapNotes(shownPath, values, result);
        for (const std::string& line : companionNotes) printNote("%s\n", line.c_str());
    }

    // A map without four channels got no depth, so no height file.
    const bool pngWritten = !values.heightfile || !result.gotDepth ||
                            writeArchiveHeightFile(run, file, values, result.heights, HeightFileKind::png);
    const bool exrWritten = !values.heightexr || !result.gotDepth ||
                            writeArchiveHeightFile(run, file, values, result.heights, HeightFileKind::exr);
    const bool heightWritten = pngWritten && exrWritten;

    // A file of the map's name from before goes, as an extracted copy went;
    // one that stays although it should not fails the run.
    bool removed = true;
    if (!keep && turn.extracted && !turn.place.remove() && errno != ENOENT) {
        removed = false;
        if (values.verbose) note(shownPath, std::string("extracted file not deleted: ") + std::strerror(errno));
    }
    return written && companionsWritten && heightWritten && removed;
}

// The entries in the sorted order: names the order takes as equal keep the
// archive's order. listed receives each sorted entry's place in the directory.
bool sortEntries(const StringList& names, StringList& sorted, std::vector<int32_t>& listed) {
    listed.resize(static_cast<size_t>(names.count));
    for (int32_t i = 0; i < names.count; ++i) listed[static_cast<size_t>(i)] = i;
    std::stable_sort(listed.begin(), listed.end(), [&](int32_t a, int32_t b) {
        return compareEntryNames(names.items[a].text(), names.items[b].text()) < 0;
    });
    for (const int32_t at : listed) {
        TextString name;
        if (!name.assign(names.items[at]).ok() || !sorted.pushBack(std::move(name)).ok()) return false;
    }
    return true;
}

// Forms the file of every entry: its path and whether it may be touched.
void formEntryFiles(ArchiveRun& run) {
    run.files.resize(static_cast<size_t>(run.entries.count));
    for (int32_t i = 0; i < run.entries.count; ++i) {
        EntryFile& file = run.files[static_cast<size_t>(i)];
        const char* name = run.entries.items[i].text();
        file.formed = entryFilePath(run.prefix.text(), name, file.path);
        file.relativeFrom = run.prefix.length;
        file.safe = isSafeEntryName(name);
        file.device = !file.safe && namesWindowsDevice(name);
        // Writing or deleting the archive would destroy the entries still to come.
        FileIdentity identity;
        file.isArchive = file.formed && identifyFile(file.path.text(), identity) && identity == run.archiveFile;
    }
}

// The companion group of the maps with this stem around index: the entries
// of the stem's block (as the order takes it, "_" as "-"; the order is
// lexicographic, so every entry that begins with the stem's own bytes lies in
// it) that are companions of a kind saveflags chooses.
std::shared_ptr<CompanionGroup> companionGroupOf(const ArchiveRun& run, int32_t index, const TextString& stem) {
    const bool diffuse = (run.values.saveflags & fillDiffuseMaps) != 0;
    const bool specular = (run.values.saveflags & fillSpecularMaps) != 0;
    if (!diffuse && !specular) return nullptr;
    std::shared_ptr<CompanionGroup> group = std::make_shared<CompanionGroup>();
    const StringList& entries = run.entries;
    const auto hasStem = [&](int32_t at) {
        return hasEntryNamePrefix(entries.items[at].text(), stem.text(), stem.length);
    };
    int32_t first = index;
    int32_t last = index;
    while (first > 0 && hasStem(first - 1)) --first;
    while (last + 1 < entries.count && hasStem(last + 1)) ++last;
    for (int32_t other = first; other <= last; ++other) {
        const char* name = entries.items[other].text();
        const bool isDiffuse = diffuse && isCompanionName(name, stem, "_d");
        const bool isSpecular = specular && isCompanionName(name, stem, "_s");
        if (isDiffuse || isSpecular) group->members.push_back({other, isDiffuse, isSpecular});
    }
    return group;
}

// The files the work of the map touches, besides reading the archive
// (archiveRead), from each entry's access worked out once (accessOfEntry).
template <class AccessOfEntry>
FileAccess accessOf(const MapPlan& plan, const FileAccess& archiveRead, const AccessOfEntry& accessOfEntry) {
    FileAccess access = archiveRead;
    access.add(accessOfEntry(plan.index, true));
    if (!plan.companions) return access;
    const size_t members = plan.companions->members.size();
    if (members > largestListedCompanions) {
        access.barrier = true;
        return access;
    }
    for (const CompanionGroup::Member& member : plan.companions->members) {
        if (member.index != plan.index) access.add(accessOfEntry(member.index, false));
    }
    return access;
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
    TextString path;
    const char* shown =
        run.prefix.concat(run.entries.items[index], path).ok() ? path.text() : run.entries.items[index].text();
    if (storedLength > longestReadableName) {
        printNote("%s: passed over: its name is %u bytes long; entries are found by names of at most %u bytes\n", shown,
                  storedLength, longestReadableName);
        return;
    }
    const char* at = lookalikeMarker(run.entries.items[index].text());
    if (!at) return;
    note(shown, beginsWithIgnoringCase(at + sizeof marker - 1, "tga")
                    ? "passed over: normal maps are named with \"_local.tga\" in lower case"
                    : "passed over: normal maps are TGA files named with \"_local.tga\"");
}

}  // namespace

bool convertArchive(BatchRun& batch, const char* archivePath, const Settings& values, BatchWork lead, bool planAccess,
                    MapConversion convert) {
    // Nothing may be written to the archive's name before it is read.
    FileAccess archiveRead;
    if (planAccess) {
        archiveRead.read(archivePath);
        // Nor is the -outdir folder made before every earlier work that writes or makes it.
        if (!values.outdir.empty()) archiveRead.read(values.outdir.c_str());
        batch.waitBefore(archiveRead);
    }

    FailureReason reason;
    Status folderMade = success();
    std::shared_ptr<ArchiveRun> run = std::make_shared<ArchiveRun>();
    std::unique_ptr<OpenArchive> first(new (std::nothrow) OpenArchive);
    bool opened = false;
    if (!first || !run->path.assign(archivePath).ok()) {
        recordFailure(&reason, FailureKind::outOfMemory);
    } else if (first->open(archivePath, &reason)) {
        // Without its prefix the output would land in the wrong directory.
        if (!outputPrefixOf(archivePath, values.outdir, run->prefix) ||
            !sortEntries(first->names(), run->entries, run->listed)) {
            recordFailure(&reason, FailureKind::outOfMemory);
        } else if (!values.outdir.empty() && !(folderMade = makeOutputFolder(values.outdir, batch.madeFolders())).ok()) {
            reason = folderMade.reason;
        } else if (!identifyFile(archivePath, run->archiveFile) || !run->folder.open(run->prefix.text())) {
            recordSystemFailure(&reason, FailureKind::cannotRead, errno);
        } else {
            opened = true;
        }
    }
    if (!opened) {
        // A folder that cannot be made is named, not the archive.
        const std::string named = folderMade.ok() ? archivePath : values.outdir;
        const std::string why = named + ": " + describeFailure(reason) + "\n";
        lead.run = [why, verbose = values.verbose != 0](BatchContext&) {
            if (verbose) printNote("%s", why.c_str());
            return false;
        };
        batch.submit(std::move(lead));
        return false;
    }
    batch.submit(std::move(lead));
    run->values = values;
    run->convert = convert;
    const StringList& entries = run->entries;
    formEntryFiles(*run);
    run->peeks.resize(static_cast<size_t>(entries.count));
    run->peekOnce.reset(new std::once_flag[static_cast<size_t>(std::max(entries.count, 1))]);
    // Held open while its works run: each read goes straight to its entry.
    run->first = first.get();
    run->idle.push_back(std::move(first));

    // Each entry's files resolved once, however many maps touch them.
    std::vector<FileAccess> accessAsMap(planAccess ? static_cast<size_t>(entries.count) : 0);
    std::vector<FileAccess> accessAsCompanion(accessAsMap.size());
    std::vector<uint8_t> accessFormed(accessAsMap.size());
    const auto accessOfEntry = [&](int32_t index, bool normalMap) -> const FileAccess& {
        uint8_t& formed = accessFormed[static_cast<size_t>(index)];
        const uint8_t bit = normalMap ? 1 : 2;
        FileAccess& access = (normalMap ? accessAsMap : accessAsCompanion)[static_cast<size_t>(index)];
        if (!(formed & bit)) {
            formed |= bit;
            const EntryFile& file = run->files[static_cast<size_t>(index)];
            if (!file.formed) {
                access.barrier = true;
            } else if (normalMap) {
                access.writeMakingDirectories(file.path.text());
                if (values.heightfile) access.writeMakingDirectories(heightOutputPath(file.path.text()).c_str());
                if (values.heightexr) access.writeMakingDirectories(exrHeightOutputPath(file.path.text()).c_str());
            } else {
                access.write(file.path.text());
            }
        }
        return access;
    };
    std::map<std::string, std::shared_ptr<CompanionGroup>> groups;

    for (int32_t index = 0; index < entries.count; ++index) {
        const int32_t stemLength = entries.items[index].find(normalMapMarker);
        BatchWork work;
        work.liftborderValue = values.liftborder;
        if (stemLength < 0) {
            // An entry passed over that a person would wonder about gets its
            // -verbose note in its place.
            const uint32_t storedLength = run->first->storedNameLength(run->listed[static_cast<size_t>(index)]);
            if (!values.verbose ||
                (storedLength <= longestReadableName && !lookalikeMarker(entries.items[index].text()))) {
                continue;
            }
            work.run = [run, index, storedLength](BatchContext&) {
                notePassedOver(*run, index, storedLength);
                return true;
            };
            batch.submit(std::move(work));
            continue;
        }
        const int length = std::snprintf(nullptr, 0, "%04i %s - ", index, entries.items[index].text());
        work.opening.resize(static_cast<size_t>(std::max(length, 0)));
        std::snprintf(&work.opening[0], work.opening.size() + 1, "%04i %s - ", index, entries.items[index].text());
        MapPlan plan;
        plan.index = index;
        const std::string stem(entries.items[index].text(), static_cast<size_t>(stemLength));
        std::shared_ptr<CompanionGroup>& group = groups[stem];
        if (!group) {
            TextString stemText;
            if (stemText.assign(entries.items[index]).ok()) {
                stemText.setChar(stemLength, '\0');
                group = companionGroupOf(*run, index, stemText);
            }
        }
        plan.companions = group;
        if (planAccess) work.access = accessOf(plan, archiveRead, accessOfEntry);
        if (values.verbose) work.noteName = entries.items[index].text();
        // The works hold the archive: the last to finish closes it.
        work.run = [run, plan = std::move(plan)](BatchContext& context) {
            return convertNormalMap(*run, plan, context);
        };
        batch.submit(std::move(work));
    }
    return true;
}
