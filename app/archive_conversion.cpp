#include "app/archive_conversion.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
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
#include "app/image_size_peek.h"
#include "app/path_text.h"
#include "app/verbose_notes.h"
#include "depth/green_convention.h"
#include "image/depth_transfer.h"
#include "image/image.h"
#include "image/tga_format.h"
#include "support/archive_access.h"
#include "support/entry_name_safety.h"
#include "support/host_files.h"
#include "support/string_list.h"
#include "support/text_string.h"

namespace {

constexpr const char* normalMapMarker = "_local.tga";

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

// prefix followed by name, or false when the joined text could not be held.
bool joinPath(const TextString& prefix, const TextString& name, TextString& path) {
    return prefix.concat(name, path).ok();
}

// One archive of a batch: its sorted entries, and handles on it for the works
// that extract from it at the same time. The first handle is the one the
// entries were listed with; more are opened while all are busy.
struct ArchiveRun {
    TextString path;
    TextString prefix;
    StringList entries;
    FileIdentity archiveFile;
    Settings values;
    DepthStep depthStep;

    std::mutex mutex;
    std::condition_variable returned;
    std::vector<std::unique_ptr<OpenArchive>> idle;
    bool mayOpenMore = true;

    std::unique_ptr<OpenArchive> takeHandle() {
        std::unique_lock<std::mutex> lock(mutex);
        if (idle.empty() && mayOpenMore) {
            lock.unlock();
            std::unique_ptr<OpenArchive> opened(new (std::nothrow) OpenArchive);
            StringList names;
            if (opened && openArchive(path.text(), *opened, names) && opened->handle) return opened;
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

// A handle on the archive for the scope of one extraction.
class ArchiveHandle {
public:
    explicit ArchiveHandle(ArchiveRun& run) : run_(run), handle_(run.takeHandle()) {}
    ~ArchiveHandle() { run_.giveBack(std::move(handle_)); }
    OpenArchive& operator*() { return *handle_; }

private:
    ArchiveRun& run_;
    std::unique_ptr<OpenArchive> handle_;
};

bool extractEntry(ArchiveRun& run, const TextString& name, FailureReason* reason) {
    ArchiveHandle handle(run);
    return extractArchiveEntry(*handle, run.prefix.text(), name.text(), reason);
}

// Prints one -verbose note on the file at path.
void note(const char* path, const std::string& text) { printNote("%s: %s\n", path, text.c_str()); }

// Whether path is the archive being read, under this or any other name:
// writing or deleting it would destroy the entries still to come.
bool namesArchive(const ArchiveRun& run, const char* path) {
    FileIdentity file;
    return identifyFile(path, file) && file == run.archiveFile;
}

// Whether the files for an entry may be made, read, written and deleted at
// path: the name stays below the directory and the path is not the archive.
bool mayTouch(const ArchiveRun& run, const TextString& name, const TextString& path) {
    return isSafeEntryName(name.text()) && !namesArchive(run, path.text());
}

// Why mayTouch said no.
std::string whyUntouchable(const TextString& name) {
    if (!isSafeEntryName(name.text())) {
        return describeFailure(FailureReason{namesWindowsDevice(name.text()) ? FailureKind::deviceEntryName
                                                                             : FailureKind::unsafeEntryName});
    }
    return "its file would be the archive itself";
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

// Says why an entry that a person would take for a normal map is passed
// over: its marker is in another case, or it is no TGA.
void notePassedOver(const TextString& prefix, const TextString& name) {
    static const char marker[] = "_local.";
    const char* at = lookalikeMarker(name.text());
    if (!at) return;
    TextString path;
    const char* shown = joinPath(prefix, name, path) ? path.text() : name.text();
    note(shown, beginsWithIgnoringCase(at + sizeof marker - 1, "tga")
                    ? "passed over: normal maps are named with \"_local.tga\" in lower case"
                    : "passed over: normal maps are TGA files named with \"_local.tga\"");
}

// Indexes first to last of the sorted entry list.
struct EntryRange {
    int32_t first;
    int32_t last;
};

// The entries around index that begin with the stem as the order takes it
// ("_" as "-"). The order is lexicographic, so they lie together, and every
// entry that begins with the stem's own bytes is among them.
EntryRange entriesWithStem(const StringList& entries, int32_t index, const TextString& stem) {
    const auto hasStem = [&](int32_t at) {
        return hasEntryNamePrefix(entries.items[at].text(), stem.text(), stem.length);
    };
    EntryRange range{index, index};
    while (range.first > 0 && hasStem(range.first - 1)) --range.first;
    while (range.last + 1 < entries.count && hasStem(range.last + 1)) ++range.last;
    return range;
}

// The companions that receive the depth of the normal map at index, in the
// order they are handled: the diffuse ones, then the specular ones, as
// saveflags chooses; of each kind the entries before the map from the
// nearest backwards, then those after it forwards. An entry of both kinds
// comes twice.
std::vector<int32_t> companionsOf(const ArchiveRun& run, int32_t index, const TextString& stem) {
    std::vector<int32_t> companions;
    const EntryRange range = entriesWithStem(run.entries, index, stem);
    for (const char* marker : {"_d", "_s"}) {
        if (!(run.values.saveflags & (marker[1] == 'd' ? 2 : 4))) continue;
        const auto consider = [&](int32_t other) {
            if (isCompanionName(run.entries.items[other].text(), stem, marker)) companions.push_back(other);
        };
        for (int32_t other = index - 1; other >= range.first; --other) consider(other);
        for (int32_t other = index + 1; other <= range.last; ++other) consider(other);
    }
    return companions;
}

// The memory that taking an entry out and reading it takes at its peak:
// bytesFor the size the entry's header announces (extraction gives the file
// that), or the size of the file already there (a failed extraction leaves
// that), and the extraction's buffer of the whole entry.
template <class BytesFor>
int64_t entryPeakBytes(ArchiveRun& run, const TextString& name, const TextString& path, const BytesFor& bytesFor) {
    uint8_t header[tga::headerSize];
    uint64_t entrySize = 0;
    int32_t read;
    {
        ArchiveHandle handle(run);
        read = peekArchiveEntry(*handle, name.text(), header, sizeof header, entrySize);
    }
    const auto bytes = [&](const PeekedSize& size) { return size.known ? bytesFor(size) : BatchRun::unknownBytes; };
    const int64_t extracted = read >= 0 ? bytes(peekTgaHeader(header, read, static_cast<int64_t>(entrySize))) +
                                              static_cast<int64_t>(entrySize)
                                        : 0;
    return std::max(extracted, bytes(peekTgaSize(path.text())));
}

// The memory converting the normal map at index takes at its peak, its
// companions' turns included: the map stays while each companion in turn is
// read and filled (its picture twice, for the transfer's new buffer).
int64_t normalMapPeakBytes(ArchiveRun& run, int32_t index, const TextString& path,
                           const std::vector<int32_t>& companions) {
    int64_t companionBytes = 0;
    for (const int32_t other : companions) {
        TextString companionPath;
        if (!entryFilePath(run.prefix.text(), run.entries.items[other].text(), companionPath)) continue;
        companionBytes = std::max(
            companionBytes, entryPeakBytes(run, run.entries.items[other], companionPath, [](const PeekedSize& size) {
                return size.fileBytes + int64_t{8} * size.width * size.height;
            }));
    }
    return companionBytes + entryPeakBytes(run, run.entries.items[index], path, [&](const PeekedSize& size) {
               return peakBytesFor(size, padsToPowersOfTwo(run.values));
           });
}

// Converts the normal map at index and prints the rest of its line. Returns
// false when the line ended in "ERROR".
bool convertNormalMap(ArchiveRun& run, int32_t index, const std::vector<int32_t>& companions, BatchContext& batch) {
    const TextString& name = run.entries.items[index];
    const Settings& values = run.values;

    // Every file operation of the entry uses its entryFilePath, the path
    // makeDirectories makes the folders of below the archive's folder, which
    // exists.
    TextString path;
    // Ends the line with "ERROR" and, under -verbose, says why.
    const auto fail = [&](const std::string& why) {
        printPiece("ERROR\n");
        if (values.verbose) note(path.length > 0 ? path.text() : name.text(), why);
        return false;
    };
    if (!entryFilePath(run.prefix.text(), name.text(), path)) {
        return fail(describeFailure(FailureReason{FailureKind::outOfMemory}));
    }
    if (!mayTouch(run, name, path)) return fail(whyUntouchable(name));

    // Everything large, the extraction too, waits for the memory it needs.
    if (batch.budgeted()) batch.admit(normalMapPeakBytes(run, index, path, companions));

    makeDirectories(path, run.prefix.length);
    // The load that follows decides whether the extraction worked.
    FailureReason extraction;
    const bool extracted = extractEntry(run, name, &extraction);

    Image normalMap;
    FailureReason load;
    if (!normalMap.loadTga(path.text(), &load)) {
        fail(describeFailure(extracted ? load : extraction));
        if (!(values.saveflags & 1)) removeFile(path.text());
        return false;
    }

    printPiece("(%i,%i) - ", normalMap.width, normalMap.height);
    // A size the pipeline cannot take (or memory it cannot have) ends like a
    // side that is no power of two: the extracted file stays as it was.
    if (!pipelineTakesSize(values, normalMap.width, normalMap.height)) {
        return fail(describeSize(normalMap.width, normalMap.height));
    }
    GreenConventionHint hint;
    if (values.verbose) {
        hint = judgeGreenConvention(normalMap.pixels.get(), normalMap.width, normalMap.height, normalMap.components,
                                    (values.invertflags & 1) != 0);
    }
    HeightField heights;
    const Status converted =
        run.depthStep ? run.depthStep(normalMap)
                      : runDepthPipeline(normalMap, values, batch, nullptr, values.heightfile ? &heights : nullptr);
    if (!converted.ok()) return fail(describeFailure(converted.reason));
    FailureReason write;
    const bool written = !(values.saveflags & 1) || normalMap.writeTga(path.text(), &write);

    // -verbose notes on the companions, printed after the line.
    std::vector<std::string> companionNotes;
    Image companion;
    int32_t companionCount = 0;
    for (const int32_t other : companions) {
        const TextString& companionName = run.entries.items[other];
        TextString companionPath;
        if (!entryFilePath(run.prefix.text(), companionName.text(), companionPath)) continue;
        const auto keepNote = [&](const std::string& text) {
            if (values.verbose) companionNotes.push_back(std::string(companionPath.text()) + ": " + text);
        };
        // A companion whose file may not be touched is passed over like one that does not load.
        if (!mayTouch(run, companionName, companionPath)) {
            keepNote("companion passed over: " + whyUntouchable(companionName));
            continue;
        }
        FailureReason companionExtraction;
        const bool companionExtracted = extractEntry(run, companionName, &companionExtraction);
        FailureReason companionLoad;
        if (!companion.loadTga(companionPath.text(), &companionLoad)) {
            keepNote("companion not read, left as it was: " +
                     describeFailure(companionExtracted ? companionLoad : companionExtraction));
            continue;
        }
        if (!companionExtracted) {
            keepNote("companion not extracted (" + describeFailure(companionExtraction) +
                     "); the file already there was used");
        }
        transferDepth(normalMap, companion);
        FailureReason companionWrite;
        // A companion that kept its old bytes has not received the depth.
        if (!companion.writeTga(companionPath.text(), &companionWrite)) {
            keepNote("companion not written: " + describeFailure(companionWrite));
            continue;
        }
        ++companionCount;
    }
    printPiece("(%i) OK\n", companionCount);
    if (values.verbose) {
        if (!extracted) {
            note(path.text(), "not extracted (" + describeFailure(extraction) + "); the file already there was used");
        }
        if (!written) note(path.text(), "not written: " + describeFailure(write));
        if (normalMap.components == 4) note(path.text(), describeGreenHint(hint, values.invertflags));
        for (const std::string& line : companionNotes) printNote("%s\n", line.c_str());
    }

    // A map without four channels got no depth, so no height file.
    const bool heightWritten = !values.heightfile || normalMap.components != 4 || run.depthStep ||
                               writeHeightFile(values, path.text(), heights);

    // What failed after the line was printed still fails the run.
    if (!(values.saveflags & 1) && !removeFile(path.text())) {
        if (values.verbose) note(path.text(), std::string("extracted file not deleted: ") + std::strerror(errno));
        return false;
    }
    return written && heightWritten;
}

// The files the work of the normal map at index touches, besides reading the
// archive (archiveRead).
FileAccess accessOf(const ArchiveRun& run, int32_t index, const std::vector<int32_t>& companions,
                    const FileAccess& archiveRead) {
    FileAccess access = archiveRead;
    TextString path;
    if (!entryFilePath(run.prefix.text(), run.entries.items[index].text(), path)) {
        access.barrier = true;
        return access;
    }
    access.writeMakingDirectories(path.text());
    if (run.values.heightfile) access.writeMakingDirectories(heightOutputPath(path.text()).c_str());
    for (const int32_t other : companions) {
        TextString companionPath;
        if (!entryFilePath(run.prefix.text(), run.entries.items[other].text(), companionPath)) {
            access.barrier = true;
            return access;
        }
        access.write(companionPath.text());
    }
    return access;
}

}  // namespace

bool convertArchive(BatchRun& batch, const char* archivePath, const Settings& values, BatchWork lead, bool planAccess,
                    DepthStep depthStep) {
    // Nothing may be written to the archive's name before it is read.
    FileAccess archiveRead;
    if (planAccess) {
        archiveRead.read(archivePath);
        batch.waitBefore(archiveRead);
    }

    FailureReason reason;
    std::shared_ptr<ArchiveRun> run = std::make_shared<ArchiveRun>();
    std::unique_ptr<OpenArchive> first(new (std::nothrow) OpenArchive);
    bool opened = false;
    if (!first || !run->path.assign(archivePath).ok()) {
        recordFailure(&reason, FailureKind::outOfMemory);
    } else if (openArchive(archivePath, *first, run->entries, &reason)) {
        // Without its prefix the output would land in the wrong directory.
        if (!directoryPrefixOf(archivePath, run->prefix)) {
            recordFailure(&reason, FailureKind::outOfMemory);
        } else if (!identifyFile(archivePath, run->archiveFile)) {
            recordSystemFailure(&reason, FailureKind::cannotRead, errno);
        } else {
            opened = true;
        }
    }
    if (!opened) {
        const std::string why = archivePath + std::string(": ") + describeFailure(reason) + "\n";
        lead.run = [why, verbose = values.verbose != 0](BatchContext&) {
            if (verbose) printNote("%s", why.c_str());
            return false;
        };
        batch.submit(std::move(lead));
        return false;
    }
    batch.submit(std::move(lead));
    run->values = values;
    run->depthStep = depthStep;
    // Held open while its works run: each extraction goes straight to its entry.
    run->idle.push_back(std::move(first));

    // Stable, so that names the order takes as equal keep the archive's order.
    StringList& entries = run->entries;
    std::stable_sort(
        entries.items.get(), entries.items.get() + entries.count,
        [](const TextString& a, const TextString& b) { return compareEntryNames(a.text(), b.text()) < 0; });

    for (int32_t index = 0; index < entries.count; ++index) {
        const int32_t stemLength = entries.items[index].find(normalMapMarker);
        BatchWork work;
        work.liftborderValue = values.liftborder;
        if (stemLength < 0) {
            // An entry named like a normal map gets its -verbose note in its place.
            if (!values.verbose || !lookalikeMarker(entries.items[index].text())) continue;
            work.run = [run, index](BatchContext&) {
                notePassedOver(run->prefix, run->entries.items[index]);
                return true;
            };
            batch.submit(std::move(work));
            continue;
        }
        const int length = std::snprintf(nullptr, 0, "%04i %s - ", index, entries.items[index].text());
        work.opening.resize(static_cast<size_t>(std::max(length, 0)));
        std::snprintf(&work.opening[0], work.opening.size() + 1, "%04i %s - ", index, entries.items[index].text());
        TextString stem;
        std::vector<int32_t> companions;
        if (stem.assign(entries.items[index]).ok()) {
            stem.setChar(stemLength, '\0');
            companions = companionsOf(*run, index, stem);
        }
        if (planAccess) work.access = accessOf(*run, index, companions, archiveRead);
        if (values.verbose) work.noteName = entries.items[index].text();
        // The works hold the archive: the last to finish closes it.
        work.run = [run, index, companions = std::move(companions)](BatchContext& context) {
            return convertNormalMap(*run, index, companions, context);
        };
        batch.submit(std::move(work));
    }
    return true;
}

bool convertArchive(const char* archivePath, bool* printedError, DepthStep depthStep) {
    BatchRun batch(0);
    BatchWork lead;  // no line of its own; takes -liftborder as the settings hold it
    lead.liftborderSet = true;
    lead.liftborderValue = settings.liftborder;
    const bool opened = convertArchive(batch, archivePath, settings, std::move(lead), false, depthStep);
    const bool failed = batch.finish();
    settings.liftborder = batch.liftborderLeft();
    if (printedError && failed && opened) *printedError = true;
    return opened;
}
