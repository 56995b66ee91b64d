#pragma once

#include <unzip.h>

// Entry names are read through a buffer of this size; longer names are cut.
constexpr int entryNameBufferSize = 260;

// The longest name the unzip API can locate an entry by.
constexpr int longestLocatableName = 255;

// Reads the archive's current entry whole and writes it to directoryPrefix
// followed by entryName. True when the whole file was written; on any failure
// nothing is left written at that path.
bool extractCurrentEntry(unzFile archive, const char* directoryPrefix, const char* entryName);
