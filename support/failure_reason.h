#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>

// Why an operation failed, recorded where it failed so that the driver can say
// so when asked (-verbose). Operations of their own report it as a Status (below);
// the image readers and the archive access record it where the caller asks
// (a FailureReason pointer) beside their result.
enum class FailureKind : uint8_t {
    none,
    cannotRead,   // systemError: what the system said
    cannotWrite,  // systemError
    outOfMemory,
    tooLarge,             // number: the size in bytes or pixels the record cannot hold
    unsupportedTgaType,   // number: the image type byte
    unsupportedTgaDepth,  // number: bits per pixel
    truncated,            // the file ends before its picture does
    jpegComponents,       // number: the file's component count
    jpegDamaged,          // message: libjpeg's own words
    pngDamaged,           // message: the PNG library's own words
    pngGrey,              // number: the channels of a grey PNG (1, or 2 with alpha)
    pngGreyHeight,        // number: as pngGrey, for one that carries a height file's range
    ddsRefused,           // message: what of the DDS file the reader does not take
    exrNotEncoded,        // message: what of the EXR file could not be made
    notZipArchive,
    unsupportedCompression,  // number: the entry's compression method
    damagedEntry,            // the entry's data does not inflate or fails its check
    entryNotFound,
    unsafeEntryName,
    throughLink,        // a link below the archive's folder, which is never followed
    deviceEntryName,    // a component of the name is a Windows device
    cannotMakeFolder,   // systemError; the folder is the one results go into
    unexplained,        // a failure that left no reason of its own
    invalidArgument,    // number: the value that was refused
    sideTooLarge,       // number: the largest side that is taken
    unsupportedBuffer,  // number: the buffer's component count (or its side is not a power of two)
    notRegularFile,     // number: a SpecialFile, what the path names instead
    notOurHeightFile,   // a file at a height file's name that no height file of ours is; number 1: at an EXR's
    replacesInput,      // under -outdir, the result's name is the input's own file
    linkAtResult,       // under -outdir, a link at a result's name, never written through
    droppedNameEnding,  // a folder name ends in a space or a dot, which the host drops
};

// What a path names that is neither a regular file nor a folder: such a file
// is never read (a named pipe or a terminal would wait for ever) nor replaced.
enum class SpecialFile : int64_t { other, namedPipe, socket, device };

struct FailureReason {
    FailureKind kind = FailureKind::none;
    int systemError = 0;
    int64_t number = 0;
    char message[200] = {};  // as long as libjpeg's longest message
};

// Records a reason where the caller asked for one (reason not null).
inline void recordFailure(FailureReason* reason, FailureKind kind, int64_t number = 0) {
    if (!reason) return;
    reason->kind = kind;
    reason->systemError = 0;
    reason->number = number;
    reason->message[0] = '\0';
}

// Records a failed system call with the errno it left; EIO stands in where
// the call failed without saying why (a short read of a file that shrank).
inline void recordSystemFailure(FailureReason* reason, FailureKind kind, int systemError) {
    recordFailure(reason, kind);
    if (reason) reason->systemError = systemError != 0 ? systemError : EIO;
}

// What an operation reports: success, or what failed and why. The one way
// our code fails: the caller looks at ok() and passes the reason on.
struct [[nodiscard]] Status {
    FailureReason reason;  // kind none: success

    bool ok() const { return reason.kind == FailureKind::none; }
};

inline Status success() { return Status{}; }

inline Status failure(FailureKind kind, int64_t number = 0) {
    Status status;
    recordFailure(&status.reason, kind, number);
    return status;
}

inline Status failure(const FailureReason& reason) {
    // A reason that was never recorded still says that something failed.
    if (reason.kind == FailureKind::none) return failure(FailureKind::unexplained);
    return Status{reason};
}

inline void recordMessage(FailureReason* reason, FailureKind kind, const char* message) {
    recordFailure(reason, kind);
    if (!reason) return;
    // Cut short where it does not fit, and always terminated.
    std::snprintf(reason->message, sizeof reason->message, "%s", message);
}

// A failure in another library's own words.
inline Status failureSaying(FailureKind kind, const char* message) {
    Status status;
    recordMessage(&status.reason, kind, message);
    return status;
}
