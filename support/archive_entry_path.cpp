#include "support/archive_entry_path.h"

bool entryFilePath(const char* directoryPrefix, const char* entryName, TextString& path) {
    // Built with assign, which says when it cannot hold the text (a string
    // constructed without memory would read as an empty prefix).
    TextString prefix;
    if (!prefix.assign(directoryPrefix).ok() || !prefix.concat(entryName, path).ok()) return false;
    for (int32_t i = prefix.length; i < path.length; ++i) {
        if (path.buffer[i] == '\\') path.buffer[i] = '/';
    }
    return true;
}
