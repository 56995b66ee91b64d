#include <sys/stat.h>
#include <unistd.h>

#include "support/host_files.h"

bool separatesFolders(char ch) { return ch == '/'; }

FILE* openFile(const char* path, const char* mode) { return std::fopen(path, mode); }

bool makeDirectory(const char* path) { return mkdir(path, 0777) == 0; }

bool removeFile(const char* path) { return unlink(path) == 0; }

bool identifyFile(const char* path, FileIdentity& identity) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    identity.volume = static_cast<uint64_t>(info.st_dev);
    identity.file = static_cast<uint64_t>(info.st_ino);
    return true;
}
