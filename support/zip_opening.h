#pragma once

#include <unzip.h>

// unzOpen with the archive opened by the host's openFileToRead, so that an archive
// opens wherever the program's other files do (on Windows, at paths longer
// than 260 characters too). Null when it does not open as a zip archive.
unzFile openZipArchive(const char* path);
