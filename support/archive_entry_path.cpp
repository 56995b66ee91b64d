#include "support/archive_entry_path.h"

#include <cstring>

bool entryFilePath(const char* directoryPrefix, const char* entryName, TextString& path) {
    const TextString prefix(directoryPrefix);
    path = prefix.concat(entryName);
    if (path.length != static_cast<int64_t>(prefix.length) + static_cast<int64_t>(std::strlen(entryName))) return false;
    for (int32_t i = prefix.length; i < path.length; ++i) {
        if (path.buffer[i] == '\\') path.buffer[i] = '/';
    }
    return true;
}
