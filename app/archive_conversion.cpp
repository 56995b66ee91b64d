// Placeholder until the archive mode is built.
#include "app/archive_conversion.h"
bool convertArchive(const char*, bool*) { return false; }
