/*
 * Reads the folder through a directory stream that closes itself on each return, and keeps the
 * names of entries that lead to regular files.
 */
#include "support/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

}  // namespace

bool listFolderFiles(const char* folder, std::vector<std::string>& names) {
    names.clear();
    std::unique_ptr<DIR, FolderCloser> listing(opendir(folder));
    if (!listing) return false;
    const int descriptor = dirfd(listing.get());
    while (const dirent* entry = readdir(listing.get())) {
        struct stat status;
        // Flag 0 follows links, so a link to a file counts and a dangling one fails the call and
        // is left out. Names resolve against the open folder, with no path to join.
        if (fstatat(descriptor, entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode)) {
            names.push_back(entry->d_name);
        }
    }
    std::sort(names.begin(), names.end());
    return true;
}

std::string pathInFolder(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}
