#include "support/folder_making.h"

#include <cerrno>
#include <string>

#include "support/host_files.h"

bool makeFolders(const char* path) {
    const std::string whole = path;
    // The folders on the way first; those there already refuse and are passed over.
    for (size_t at = 1; at < whole.size(); ++at) {
        if (!separatesFolders(whole[at]) || separatesFolders(whole[at - 1]) || whole[at - 1] == ':') continue;
        makeDirectory(whole.substr(0, at).c_str());
    }
    size_t end = whole.size();
    while (end > 1 && separatesFolders(whole[end - 1])) --end;
    if (end == 0) return true;
    errno = 0;
    return makeDirectory(whole.substr(0, end).c_str()) || errno == EEXIST;
}
