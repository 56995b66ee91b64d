#pragma once

// Whether an archive entry name may be joined to a directory to name a file
// below it: not absolute (no leading "/" or "\\", no drive such as "C:") and
// without a ".." component between separators of either kind.
bool isSafeEntryName(const char* name);
