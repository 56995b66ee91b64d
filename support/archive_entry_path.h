#pragma once

#include <cstdint>

#include "support/text_string.h"

// Where an archive entry's file lies below the folder that holds the archive.

// directoryPrefix as it stands, followed by entryName with every separator
// written as "/". On Windows that names the same file; on Linux it names the
// file below the folders made for a name whose folders a Windows tool
// separated with "\\". False when the text could not be held.
bool entryFilePath(const char* directoryPrefix, const char* entryName, TextString& path);
