#pragma once

#include "support/string_list.h"
#include "support/text_string.h"

// Appends the name of every entry of the zip archive, in the order of its
// central directory. A name of 260 bytes or more is cut to its first 259.
// Returns false, with the list untouched, when the archive cannot be opened
// (or the names cannot be held in memory).
bool listArchiveEntries(const char* archivePath, StringList& names);

// Writes the entry found by name (without regard to the case of a to z; the
// first in archive order wins) to directoryPrefix followed by entryName,
// replacing any file there. The directories on the way must exist. Returns
// true when the whole file was written; false, with nothing left written, when
// the archive does not open, the name is unsafe (see isSafeEntryName) or not
// found, the entry is 2 GiB or more, cannot be held in memory or read whole,
// or the file cannot be written.
bool extractArchiveEntry(const char* archivePath, const char* directoryPrefix, const char* entryName);

// Creates every directory named by a prefix of path that ends before a
// separator ("/" or "\\"), outermost first, ignoring failures, and rewrites
// each separator of path as "/".
void makeDirectories(TextString& path);
