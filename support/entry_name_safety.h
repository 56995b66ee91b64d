#pragma once

// Whether an archive entry name may be joined to a directory to name a file
// below it, on every host: not absolute (no leading "/" or "\\", so no
// "\\\\server\\share" either), without a ".." component between separators of
// either kind, and without a ":" anywhere (a drive such as "C:", which "C:x"
// names relative to, or an alternate data stream such as "x.tga:s").
bool isSafeEntryName(const char* name);
