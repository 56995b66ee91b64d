#pragma once

#include <windows.h>

#include "support/failure_reason.h"

// Only files on a disk are read or replaced. True when a handle of this type
// (GetFileType) is refused, with reason saying what it is instead: a pipe, a
// character device (a console, NUL, a serial port) or something else.
inline bool refusesSpecialFile(DWORD type, FailureReason* reason) {
    if (type == FILE_TYPE_DISK) return false;
    const SpecialFile what = type == FILE_TYPE_PIPE   ? SpecialFile::namedPipe
                             : type == FILE_TYPE_CHAR ? SpecialFile::device
                                                      : SpecialFile::other;
    recordFailure(reason, FailureKind::notRegularFile, static_cast<int64_t>(what));
    return true;
}
