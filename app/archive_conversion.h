#pragma once

// Converts every "_local.tga" normal map of a ".pk4" archive and its companion
// maps, printing one line per normal map. Returns true when the archive could be
// opened. printedError, when given, is set to true if any "ERROR" line was printed.
bool convertArchive(const char* archivePath, bool* printedError = nullptr);
