#include "app/archive_conversion.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "app/companion_name.h"
#include "app/console.h"
#include "app/depth_pipeline.h"
#include "app/entry_name_order.h"
#include "app/settings.h"
#include "app/verbose_notes.h"
#include "depth/green_convention.h"
#include "image/depth_transfer.h"
#include "image/image.h"
#include "support/archive_access.h"
#include "support/entry_name_safety.h"
#include "support/host_files.h"
#include "support/string_list.h"
#include "support/text_string.h"

namespace {

constexpr const char* normalMapMarker = "_local.tga";

// The archive path up to and including its last separator of either kind;
// empty when it has none, so that output goes to the current directory.
// False when the text could not be held.
bool directoryPrefixOf(const char* archivePath, TextString& prefix) {
    const char* slash = std::strrchr(archivePath, '/');
    const char* backslash = std::strrchr(archivePath, '\\');
    const char* last = slash > backslash ? slash : backslash;
    const int32_t length = last ? static_cast<int32_t>(last - archivePath) + 1 : 0;
    if (!prefix.assign(archivePath)) return false;
    prefix.setChar(length, '\0');
    return prefix.length == length;
}

// prefix followed by name, or false when the joined text could not be held.
bool joinPath(const TextString& prefix, const TextString& name, TextString& path) {
    path = prefix.concat(name);
    return path.length == static_cast<int64_t>(prefix.length) + name.length;
}

struct ArchiveRun {
    OpenArchive& archive;
    TextString prefix;
    const StringList& entries;
    DepthStep depthStep;
    FileIdentity archiveFile;
    int32_t companionCount = 0;
    // -verbose notes on the current normal map's companions, printed after its line.
    std::vector<std::string> companionNotes;
};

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
    if (!isSafeEntryName(name.text())) return describeFailure(FailureReason{FailureKind::unsafeEntryName});
    return "its file would be the archive itself";
}

// Whether text begins with lowerPrefix, the letters of text taken in lower case.
bool beginsWithIgnoringCase(const char* text, const char* lowerPrefix) {
    for (; *lowerPrefix; ++text, ++lowerPrefix) {
        if (std::tolower(static_cast<unsigned char>(*text)) != *lowerPrefix) return false;
    }
    return true;
}

// Says why an entry that a person would take for a normal map ("_local." in
// any case) is passed over: its marker is in another case, or it is no TGA.
void notePassedOver(const ArchiveRun& run, const TextString& name) {
    static const char marker[] = "_local.";
    const char* at = name.text();
    while (*at && !beginsWithIgnoringCase(at, marker)) ++at;
    if (!*at) return;
    TextString path;
    const char* shown = joinPath(run.prefix, name, path) ? path.text() : name.text();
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
    const auto hasStem = [&](int32_t at) { return hasEntryNamePrefix(entries.items[at].text(), stem.text(), stem.length); };
    EntryRange range{index, index};
    while (range.first > 0 && hasStem(range.first - 1)) --range.first;
    while (range.last + 1 < entries.count && hasStem(range.last + 1)) ++range.last;
    return range;
}

// Extracts, fills and writes every companion of one kind, nearest first: the
// entries before the normal map backwards, then those after it forwards.
// Entries outside range cannot begin with the stem.
void transferToCompanions(ArchiveRun& run, int32_t index, EntryRange range, const TextString& stem,
                          const char* marker, const Image& normalMap, Image& companion) {
    const auto handle = [&](int32_t other) {
        const TextString& name = run.entries.items[other];
        if (!isCompanionName(name.text(), stem, marker)) return;
        TextString path;
        if (!entryFilePath(run.prefix.text(), name.text(), path)) return;
        const auto keepNote = [&](const std::string& text) {
            if (settings.verbose) run.companionNotes.push_back(std::string(path.text()) + ": " + text);
        };
        // A companion whose file may not be touched is passed over like one that does not load.
        if (!mayTouch(run, name, path)) {
            keepNote("companion passed over: " + whyUntouchable(name));
            return;
        }
        FailureReason extraction;
        const bool extracted = extractArchiveEntry(run.archive, run.prefix.text(), name.text(), &extraction);
        FailureReason load;
        if (!companion.loadTga(path.text(), &load)) {
            keepNote("companion not read, left as it was: " + describeFailure(extracted ? load : extraction));
            return;
        }
        if (!extracted) {
            keepNote("companion not extracted (" + describeFailure(extraction) + "); the file already there was used");
        }
        transferDepth(normalMap, companion);
        FailureReason write;
        if (!companion.writeTga(path.text(), &write)) keepNote("companion not written: " + describeFailure(write));
        ++run.companionCount;
    };
    for (int32_t other = index - 1; other >= range.first; --other) handle(other);
    for (int32_t other = index + 1; other <= range.last; ++other) handle(other);
}

// Converts the normal map at index and prints its line. Returns false when the
// line ended in "ERROR".
bool convertNormalMap(ArchiveRun& run, int32_t index, int32_t stemLength) {
    const TextString& name = run.entries.items[index];
    printPiece("%04i %s - ", index, name.text());

    // Every file operation of the entry uses its entryFilePath, the path
    // makeDirectories makes the folders of.
    TextString path;
    TextString stem;
    // Ends the line with "ERROR" and, under -verbose, says why.
    const auto fail = [&](const std::string& why) {
        printPiece("ERROR\n");
        if (settings.verbose) note(path.length > 0 ? path.text() : name.text(), why);
        return false;
    };
    if (!entryFilePath(run.prefix.text(), name.text(), path) || !stem.assign(name)) {
        return fail(describeFailure(FailureReason{FailureKind::outOfMemory}));
    }
    if (!mayTouch(run, name, path)) return fail(whyUntouchable(name));
    stem.setChar(stemLength, '\0');

    makeDirectories(path);
    // The load that follows decides whether the extraction worked.
    FailureReason extraction;
    const bool extracted = extractArchiveEntry(run.archive, run.prefix.text(), name.text(), &extraction);

    Image normalMap;
    FailureReason load;
    if (!normalMap.loadTga(path.text(), &load)) {
        fail(describeFailure(extracted ? load : extraction));
        if (!(settings.saveflags & 1)) removeFile(path.text());
        return false;
    }

    printPiece("(%i,%i) - ", normalMap.width, normalMap.height);
    // A size the pipeline cannot take (or memory it cannot have) ends like a
    // side that is no power of two: the extracted file stays as it was.
    if (!isPowerOfTwo(normalMap.width) || !isPowerOfTwo(normalMap.height)) {
        return fail(describeSize(normalMap.width, normalMap.height));
    }
    GreenConventionHint hint;
    if (settings.verbose) {
        hint = judgeGreenConvention(normalMap.pixels.get(), normalMap.width, normalMap.height, normalMap.components,
                                    (settings.invertflags & 1) != 0);
    }
    if (!run.depthStep(normalMap)) return fail(describePipelineFailure(normalMap.width, normalMap.height));
    FailureReason write;
    const bool written = !(settings.saveflags & 1) || normalMap.writeTga(path.text(), &write);

    Image companion;
    run.companionCount = 0;
    run.companionNotes.clear();
    const EntryRange range = entriesWithStem(run.entries, index, stem);
    if (settings.saveflags & 2) transferToCompanions(run, index, range, stem, "_d", normalMap, companion);
    if (settings.saveflags & 4) transferToCompanions(run, index, range, stem, "_s", normalMap, companion);
    printPiece("(%i) OK\n", run.companionCount);
    if (settings.verbose) {
        if (!extracted) {
            note(path.text(),
                 "not extracted (" + describeFailure(extraction) + "); the file already there was used");
        }
        if (!written) note(path.text(), "not written: " + describeFailure(write));
        if (normalMap.components == 4) note(path.text(), describeGreenHint(hint, settings.invertflags));
        for (const std::string& line : run.companionNotes) printNote("%s\n", line.c_str());
    }

    if (!(settings.saveflags & 1)) removeFile(path.text());
    return true;
}

}  // namespace

bool convertArchive(const char* archivePath, bool* printedError) {
    return convertArchive(archivePath, printedError, runDepthPipeline);
}

bool convertArchive(const char* archivePath, bool* printedError, FailureReason* reason) {
    return convertArchive(archivePath, printedError, runDepthPipeline, reason);
}

bool convertArchive(const char* archivePath, bool* printedError, DepthStep depthStep, FailureReason* reason) {
    // Held open for the whole run: each extraction goes straight to its entry.
    OpenArchive archive;
    StringList entries;
    if (!openArchive(archivePath, archive, entries, reason)) return false;

    ArchiveRun run{archive, TextString(), entries, depthStep, {}, 0, {}};
    // Without its prefix the output would land in the wrong directory.
    if (!directoryPrefixOf(archivePath, run.prefix)) {
        recordFailure(reason, FailureKind::outOfMemory);
        return false;
    }
    if (!identifyFile(archivePath, run.archiveFile)) {
        recordSystemFailure(reason, FailureKind::cannotRead, errno);
        return false;
    }

    // Stable, so that names the order takes as equal keep the archive's order.
    std::stable_sort(entries.items.get(), entries.items.get() + entries.count,
                     [](const TextString& a, const TextString& b) { return compareEntryNames(a.text(), b.text()) < 0; });

    for (int32_t index = 0; index < entries.count; ++index) {
        const int32_t stemLength = entries.items[index].find(normalMapMarker);
        if (stemLength < 0) {
            if (settings.verbose) notePassedOver(run, entries.items[index]);
            continue;
        }
        if (!convertNormalMap(run, index, stemLength) && printedError) *printedError = true;
    }
    return true;
}
