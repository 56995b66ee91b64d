#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "support/failure_reason.h"
#include "support/string_list.h"

// An entry's first bytes, read into memory.
struct EntryBytes {
    std::unique_ptr<uint8_t[]> bytes;
    size_t count = 0;        // bytes read
    uint64_t entrySize = 0;  // the whole entry's size, as its record announces it
};

// Receives an entry's bytes piece by piece; false stops the copy.
using EntryPieceWriter = std::function<bool(const uint8_t* bytes, size_t count)>;

// A zip archive held open for a run of reads. Opening it lists the entries
// and records where each entry's directory record lies, so that a read goes
// straight to its entry: no walk over the central directory from its start,
// and no opening of the archive again. More handles on the same archive share
// that list.
class OpenArchive {
public:
    OpenArchive();
    ~OpenArchive();
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    // Opens the archive and lists every entry. False when it cannot be opened
    // (missing, unreadable, no zip archive) or its list cannot be held in
    // memory; reason, when given, then says why. A zip without entries opens.
    bool open(const char* archivePath, FailureReason* reason = nullptr);
    // Another handle on the archive that first opened, with first's list: the
    // directory is not read again.
    bool reopen(const OpenArchive& first, FailureReason* reason = nullptr);

    // Every entry's name in the order of the central directory, read through a
    // 260-byte buffer: a name of 260 bytes or more is cut to its first 259.
    const StringList& names() const;
    // The length the archive stores the entry's name with.
    uint32_t storedNameLength(int32_t listed) const;

    // The entry found by name as the unzip API's search finds it: without
    // regard to the case of a to z, the first in directory order. -1 when none
    // is, and for names longer than the 255 bytes the search takes.
    int32_t find(const char* name) const;
    // The entry whose data the file of entry listed receives. Where the host's
    // file names ignore case, entries named alike but for case are one file,
    // which gets the data that find gives; elsewhere each entry's file gets its
    // own. -1 for names longer than 255 bytes, which are never read.
    int32_t dataOf(int32_t listed) const;

    // Reads entry's first bytes, as many as limit allows and the entry holds.
    // True when they were read (and, where that was the whole entry, its check
    // passed); false when the entry cannot be read that far, or holding them
    // would take 2 GiB or more; reason then says why.
    bool read(int32_t entry, uint64_t limit, EntryBytes& out, FailureReason* reason = nullptr);
    // Hands the whole entry to write, piece by piece, first to last. True when
    // it was read whole, passed its check and write took every piece.
    bool copy(int32_t entry, const EntryPieceWriter& write, FailureReason* reason = nullptr);

    struct Index;

private:
    // Makes entry the current one and gives its size.
    bool goTo(int32_t entry, uint64_t& entrySize, FailureReason* reason);
    bool openCurrent(FailureReason* reason);
    // Records why the current entry cannot be read: damage where the method
    // is one the unzip API inflates, the method otherwise.
    void recordUnreadable(FailureReason* reason) const;

    struct Closer {
        void operator()(void* archive) const;
    };
    std::unique_ptr<void, Closer> handle_;  // none for an archive without entries
    std::shared_ptr<const Index> index_;
    uint64_t currentMethod_ = 0;
};
