#pragma once

#include <unzip.h>

#include "support/failure_reason.h"

// Entry names are read through a buffer of this size; longer names are cut.
constexpr int entryNameBufferSize = 260;

// The longest name the unzip API can locate an entry by.
constexpr int longestLocatableName = 255;

// Reads the archive's current entry whole and writes it to directoryPrefix
// followed by entryName. True when the whole file was written; on any failure
// nothing is left written at that path, and reason, when given, says why.
bool extractCurrentEntry(unzFile archive, const char* directoryPrefix, const char* entryName,
                         FailureReason* reason = nullptr);

// Walks the central directory from its first entry, handing visit each entry's
// name (read through the name buffer, terminated) while the entry is current.
// The walk ends at the last entry or at a damaged record, as the unzip API's
// own search does. Returns false when visit did, which also ends the walk.
template <typename Visit>
bool forEachArchiveEntry(unzFile archive, Visit&& visit) {
    if (unzGoToFirstFile(archive) != UNZ_OK) return true;
    do {
        char name[entryNameBufferSize] = {};
        if (unzGetCurrentFileInfo64(archive, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        name[sizeof name - 1] = '\0';  // the API leaves a cut name unterminated
        if (!visit(static_cast<const char*>(name))) return false;
    } while (unzGoToNextFile(archive) == UNZ_OK);
    return true;
}
