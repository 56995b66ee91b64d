#pragma once

#include <sys/stat.h>

#include <cerrno>

#include "support/failure_reason.h"

// Only regular files are read or replaced. True when a file of this mode is
// refused, with reason saying why: a folder as the kind given with EISDIR,
// anything else as notRegularFile.
inline bool refusesSpecialFile(mode_t mode, FailureKind folderKind, FailureReason* reason) {
    if (S_ISREG(mode)) return false;
    if (S_ISDIR(mode)) {
        recordSystemFailure(reason, folderKind, EISDIR);
        return true;
    }
    SpecialFile what = SpecialFile::other;
    if (S_ISFIFO(mode)) what = SpecialFile::namedPipe;
    if (S_ISSOCK(mode)) what = SpecialFile::socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) what = SpecialFile::device;
    recordFailure(reason, FailureKind::notRegularFile, static_cast<int64_t>(what));
    return true;
}
