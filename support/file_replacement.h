#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/failure_reason.h"

// A file written whole in place of another. The bytes go into a temporary
// file beside the target, which is flushed to disk and then takes the
// target's place in one step, so that the target is either as it was or
// complete, also after a crash. An existing target keeps its name (on a file
// system that ignores case, the case it was created with) and, where the host
// has them, its permission bits and, where the process may give them, its
// owner and group; a link to it stays a link.
//
// The temporary is never seen under a name a user would take for a file of
// theirs. On Linux it has no name at all while it is written (O_TMPFILE); it
// is linked under a hidden temporary name only for the moment before it is
// renamed over the target. Where the file system refuses nameless files, and
// on Windows, it is written under that hidden name (on Windows with the
// hidden attribute, cleared just before the rename). The hidden names are
// temporaryName(target, slot): "." + the target's file name + ".dunerise-" +
// a slot digit 0 to temporarySlots - 1, beside the target. While a
// replacement holds one, no other can remove it (a lock on Linux, a handle
// that refuses deletion on Windows); one that a killed run left is removed by
// the next replacement of the same target.
//
// Destroying an uncommitted replacement, or a failed commit, removes the
// temporary again and leaves the target as it was.
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();

    // Creates the temporary for target. False when the target exists but may
    // not be written or is no regular file (a folder, a named pipe, a device
    // is never replaced), or the temporary cannot be created; reason, when
    // given, says why. Each step that fails leaves errno saying why.
    bool open(const char* target, FailureReason* reason = nullptr);
    bool write(const uint8_t* bytes, size_t count);
    // Flushes the temporary to disk and replaces the target with it.
    bool commit();

    static constexpr int temporarySlots = 4;
    // The hidden name of a temporary for target in the given slot. A target
    // name too long to take the additions is cut short (never inside a UTF-8
    // character), so that every name the folder holds can be replaced.
    static std::string temporaryName(const std::string& target, int slot);
    // For tests: take hidden named temporaries where nameless ones would do.
    static void useNamedTemporaries(bool named);

private:
    // The host's commit, on an open temporary; a failure leaves the rest to
    // abandon.
    bool finish();
    void abandon();
    // Has the disk start on the bytes written since the last start, where the
    // host can without waiting; false when they could not be handed to the
    // system.
    bool startWriteBack();

    std::string target_;
    std::string temporary_;  // the hidden name the temporary has, if any
    FILE* file_ = nullptr;
    int64_t written_ = 0;        // bytes written to the temporary
    int64_t writeBackFrom_ = 0;  // the first byte the disk has not been asked for
};

// temporaryName's rule, given where the file name starts in target and the
// longest name the folder takes.
std::string hiddenTemporaryName(const std::string& target, size_t nameStart, size_t longestName, int slot);
