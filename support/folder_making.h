#pragma once

#include <string>

// Makes the folder at path and every missing folder on the way to it, as
// "mkdir -p" does. True when the last one was made or is a folder already;
// false with errno saying why when it could not be made (ENOTDIR where a file
// is in its place, the reason a folder on the way was refused where that
// left the last one without its parent). A drive ("C:") and the root are
// never made.
bool makeFolders(const char* path);

// The folder path without its "." components and without the pairs
// "name/.." where name is no link that exists (through a link ".." leads
// elsewhere than back), so that "out/../out2/./x/.." makes only "out2"
// rather than "out" and "out2/x" on the way. Separators, a leading root or
// drive and leading ".." stay as typed; a path that folds away entirely is
// ".", or its root.
std::string foldFolderPath(const std::string& path);
