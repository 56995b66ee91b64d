#pragma once

// Whether an archive entry name may be joined to a directory to name a file
// below it, on every host: not absolute (no leading "/" or "\\", so no
// "\\\\server\\share" either), without a ".." component between separators of
// either kind, without a ":" anywhere (a drive such as "C:", which "C:x"
// names relative to, or an alternate data stream such as "x.tga:s"), and
// without a component that names a Windows device (see namesWindowsDevice).
bool isSafeEntryName(const char* name);

// Whether some component of name (between separators of either kind) is one
// that Windows opens as a device rather than a file: CON, PRN, AUX, NUL,
// COM0 to COM9, LPT0 to LPT9 (also with the superscript digits 1, 2 and 3 in
// UTF-8), CONIN$ or CONOUT$, in any case, with or without an extension, and
// with the spaces Windows strips before the extension or the end ("CON .tga",
// "NUL.", "nul "). Such a name is unsafe on every host, so that an archive
// converts to the same files everywhere.
bool namesWindowsDevice(const char* name);
