#pragma once

// The unzip library as the archive access uses it: for support/archive_*.cpp
// only, so that no other unit sees the library's names.

#include <unzip.h>

// Entry names are read through a buffer of this size; longer names are cut.
constexpr int entryNameBufferSize = 260;

// The longest name the unzip API can locate an entry by.
constexpr int longestLocatableName = 255;

// Walks the central directory from its first entry, handing visit each entry's
// name (read through the name buffer, terminated) and the length the archive
// stores it with, while the entry is current. The walk ends at the last entry
// or at a damaged record, as the unzip API's own search does. Returns false
// when visit did, which also ends the walk.
template <typename Visit>
bool forEachArchiveEntry(unzFile archive, Visit&& visit) {
    if (unzGoToFirstFile(archive) != UNZ_OK) return true;
    do {
        char name[entryNameBufferSize] = {};
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        name[sizeof name - 1] = '\0';  // the API leaves a cut name unterminated
        if (!visit(static_cast<const char*>(name), static_cast<uint32_t>(info.size_filename))) return false;
    } while (unzGoToNextFile(archive) == UNZ_OK);
    return true;
}
