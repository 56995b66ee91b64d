#pragma once

// Makes the folder at path and every missing folder on the way to it, as
// "mkdir -p" does. True when the last one was made or is there already (as
// something, which the first file written into it tells); false with errno
// saying why when it could not be made. A drive ("C:") and the root are
// never made.
bool makeFolders(const char* path);
