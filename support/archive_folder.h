#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/failure_reason.h"

// The files of an archive's entries below the folder that holds the archive.
// Every one is reached from that folder down, one component at a time,
// without following a link: neither a folder on the way nor the file itself
// is taken through one, so an entry's files stay below the archive's folder
// whatever links a user unpacked there. A link met on the way is a failure
// with the kind throughLink. The archive's folder itself is taken as named.

// A file below the archive's folder: the folder that holds it, held open,
// and its name there.
class EntryPlace {
public:
    EntryPlace();
    ~EntryPlace();
    EntryPlace(EntryPlace&& other) noexcept;
    EntryPlace& operator=(EntryPlace&& other) noexcept;
    EntryPlace(const EntryPlace&) = delete;
    EntryPlace& operator=(const EntryPlace&) = delete;

    // Whether the file is a link (which is left as it is).
    bool isLink() const;
    // Reads the whole file, as a file buffer does (2 GiB and more refused),
    // followed by one NUL byte; false when it is not there, is a link or a
    // folder, or cannot be read; reason then says why.
    bool read(std::unique_ptr<uint8_t[]>& bytes, int32_t& size, FailureReason* reason) const;
    // Deletes the file; a link stays. False when there was none to delete.
    bool remove() const;

private:
    friend class ArchiveFolder;
    friend class PlacedReplacement;
    int folder_ = -1;   // POSIX: the folder, open
    std::string path_;  // Windows: the file's path
    std::string name_;
};

class ArchiveFolder {
public:
    ArchiveFolder();
    ~ArchiveFolder();
    ArchiveFolder(const ArchiveFolder&) = delete;
    ArchiveFolder& operator=(const ArchiveFolder&) = delete;

    // prefix: the archive's path up to its last separator, or empty for the
    // current folder. False, with errno saying why, when it cannot be opened.
    bool open(const char* prefix);

    // The place of relative (components separated by "/"; empty components
    // are passed over) below the folder. make: folders on the way that are
    // missing are made. False when a folder on the way is a link, is missing
    // or cannot be made; reason then says why.
    bool reach(const char* relative, bool make, EntryPlace& place, FailureReason* reason) const;

private:
    int folder_ = -1;
    std::string prefix_;
};

// A file written whole in place of the one at a place, as FileReplacement
// does: into a temporary beside it, flushed to disk, then in its place in one
// step. A link at the place is never written through; opening fails then.
// Destroying an uncommitted replacement leaves the file as it was.
class PlacedReplacement {
public:
    PlacedReplacement();
    ~PlacedReplacement();
    PlacedReplacement(const PlacedReplacement&) = delete;
    PlacedReplacement& operator=(const PlacedReplacement&) = delete;

    // False, with reason saying why, when the file there may not be written
    // or the temporary cannot be made.
    bool open(const EntryPlace& place, FailureReason* reason);
    bool write(const uint8_t* bytes, size_t count, FailureReason* reason);
    bool commit(FailureReason* reason);
    // Leaves the file as it was.
    void abandon();
    bool isOpen() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};
