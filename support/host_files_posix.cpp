/*
 * Carries out the file operations through plain POSIX calls, whose errno is left for the caller.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "support/host_files.h"

bool separatesFolders(char ch) { return ch == '/'; }

FILE* openFile(const char* path, const char* mode) { return std::fopen(path, mode); }

bool fileNamesIgnoreCase() { return false; }

uint32_t fileCreationMask() {
    // Worked out once, on the first call; a later change of the umask is not seen.
    static const uint32_t mask = [] {
        // The kernel shows it in the process's status (Linux 4.7 and later).
        if (FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[256];
            // Read as octal: "Umask: 0022" gives 18.
            unsigned value = 0;
            bool found = false;
            while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &value) == 1;
            std::fclose(status);
            if (found) return static_cast<uint32_t>(value);
        }
        // Without that line the mask is read by setting it, so it is zero until the next call
        // restores it.
        const mode_t old = umask(0);
        umask(old);
        return static_cast<uint32_t>(old);
    }();
    return mask;
}

bool makeDirectory(const char* path) { return mkdir(path, 0777) == 0; }

bool removeFile(const char* path) { return unlink(path) == 0; }

std::mutex& fileHandleLock() {
    static std::mutex lock;
    return lock;
}

bool identifyFile(const char* path, FileIdentity& identity) {
    struct stat info;
    // stat follows links, so a link and its target share one identity; on failure identity stays
    // untouched.
    if (stat(path, &info) != 0) return false;
    identity.volume = static_cast<uint64_t>(info.st_dev);
    identity.file = static_cast<uint64_t>(info.st_ino);
    return true;
}
