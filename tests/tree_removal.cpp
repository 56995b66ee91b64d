/*
 * Deletes depth first, emptying each folder before removing it, and reports no errors.
 */
#include "tests/tree_removal.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

void removeTree(const std::string& path) {
    struct stat info;
    // lstat describes a link itself, so a link to a folder reaches unlink.
    if (lstat(path.c_str(), &info) != 0) return;
    if (!S_ISDIR(info.st_mode)) {
        unlink(path.c_str());
        return;
    }
    // Listing a folder and unlinking its entries need these owner permissions.
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            // Without this skip the recursion would re-enter this folder or climb to its parent.
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            removeTree(path + "/" + entry->d_name);
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}
