#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

// Gives the new file at fd the owner and group of the file it replaces, where
// the process may: root any, another process only a group it belongs to.
// Where it may not, the new file stays the process's own, as every file it
// makes. Called before the permission bits are set, which a change of owner
// may clear.
inline void keepOwner(int fd, const struct stat& replaced) {
    if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
        errno = 0;  // not a failure: the file is the process's own
    }
}
