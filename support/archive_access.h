#pragma once

#include <cstdint>
#include <memory>

#include "support/failure_reason.h"
#include "support/string_list.h"
#include "support/text_string.h"

// Appends the name of every entry of the zip archive, in the order of its
// central directory. A name of 260 bytes or more is cut to its first 259.
// Returns false, with the list untouched, when the archive cannot be opened
// (or the names cannot be held in memory).
bool listArchiveEntries(const char* archivePath, StringList& names);

// Writes the entry found by name (without regard to the case of a to z; the
// first in archive order wins) to its entryFilePath, replacing any file there. The directories on the way must exist.
// Returns true when the whole file was written; false, with nothing left written, when the archive does not open, the
// name is unsafe (see isSafeEntryName) or not found, the entry is 2 GiB or more, cannot be held in memory or read
// whole, or the file cannot be written.
bool extractArchiveEntry(const char* archivePath, const char* directoryPrefix, const char* entryName);

// Creates every directory named by a prefix of path that ends before a
// separator ("/" or "\\") at or after index from, outermost first, ignoring
// failures, and rewrites each of those separators as "/".
void makeDirectories(TextString& path, int32_t from = 0);

// The file an entry is extracted to and read, written and deleted as:
// directoryPrefix as it stands, followed by entryName with every separator
// written as "/", as makeDirectories from the prefix's end rewrites it. On
// Windows that names the same file; on Linux it names the file below the
// folders made for a name whose folders a Windows tool separated with "\\".
// False when the text could not be held.
bool entryFilePath(const char* directoryPrefix, const char* entryName, TextString& path);

// An archive held open for a run of extractions. Opening it lists the entries
// and records where each entry's directory record lies, so that an extraction
// goes straight to its entry: no walk over the central directory from its
// start, and no opening of the archive again.
struct OpenArchive {
    struct Closer {
        void operator()(void* archive) const;
    };
    // An entry that can be found by name, and where its record lies.
    struct Located {
        int32_t listed;  // index into names
        uint64_t directoryOffset;
        uint64_t entryNumber;
    };

    std::unique_ptr<void, Closer> handle;  // none for an archive without entries
    StringList names;                      // every entry's name, in directory order
    std::unique_ptr<Located[]> located;    // the locatable entries, by name without case, ties in directory order
    int32_t locatedCount = 0;
};

// Opens the archive and appends the name of every entry to names, as
// listArchiveEntries does. Returns false, with names untouched, when the
// archive cannot be opened or indexed; reason, when given, then says why.
bool openArchive(const char* archivePath, OpenArchive& archive, StringList& names, FailureReason* reason = nullptr);

// Does what extractArchiveEntry does with the archive's path, with the same
// outcome for every name: the entry found without regard to the case of a to
// z (the first in directory order), names the unzip API cannot locate refused.
// reason, when given, says why an extraction failed.
bool extractArchiveEntry(OpenArchive& archive, const char* directoryPrefix, const char* entryName,
                         FailureReason* reason = nullptr);

// Reads up to count bytes from the start of the entry found as
// extractArchiveEntry finds it, and its whole size. Returns the number of
// bytes read, or -1 when the entry cannot be found or read.
int32_t peekArchiveEntry(OpenArchive& archive, const char* entryName, uint8_t* bytes, int32_t count,
                         uint64_t& entrySize);
