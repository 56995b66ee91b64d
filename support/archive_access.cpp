#include "support/archive_access.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/allocation.h"
#include "support/archive_unzip.h"
#include "support/host_files.h"
#include "support/zip_opening.h"

// What every handle on one archive shares: the names, and where each entry's
// directory record lies.
struct OpenArchive::Index {
    std::string path;
    StringList names;
    std::vector<uint32_t> storedLengths;
    std::vector<unz64_file_pos> positions;  // by listing
    std::vector<int32_t> byName;            // the locatable entries, sorted as the unzip search compares
};

namespace {

// The methods the unzip API inflates: stored and deflated.
constexpr uint64_t storedMethod = 0;
constexpr uint64_t deflatedMethod = 8;

// Pieces a read or copy asks the unzip API for at a time (its count is 32-bit).
constexpr size_t pieceBytes = size_t{1} << 20;

// Whether the file is a zip archive without entries: nothing but the end
// record, with its comment. The unzip API never looks for that record at the
// very start of a file, so it cannot open such an archive itself.
bool isEmptyZipArchive(const char* archivePath) {
    FILE* file = openFileToRead(archivePath);
    if (!file) return false;
    unsigned char record[22];
    const bool read = std::fread(record, 1, sizeof record, file) == sizeof record;
    long size = -1;
    if (read && std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::fclose(file);
    if (!read) return false;
    static const unsigned char signature[4] = {'P', 'K', 5, 6};
    const auto field = [&](int at) { return record[at] | (record[at + 1] << 8); };
    const int commentLength = field(20);
    return std::memcmp(record, signature, 4) == 0 && field(8) == 0 && field(10) == 0 &&
           size == static_cast<long>(sizeof record) + commentLength;
}

// Why an archive that the unzip API did not open cannot be read.
void recordOpenFailure(const char* archivePath, FailureReason* reason) {
    FILE* file = openFileToRead(archivePath, reason);
    if (!file) return;
    std::fclose(file);
    recordFailure(reason, FailureKind::notZipArchive);
}

// The unzip API's search compares names with a to z taken as A to Z.
bool sortsBefore(const char* first, const char* second) { return unzStringFileNameCompare(first, second, 2) < 0; }

bool isLocatable(const char* name) { return std::strlen(name) <= static_cast<size_t>(longestLocatableName); }

}  // namespace

OpenArchive::OpenArchive() = default;
OpenArchive::~OpenArchive() = default;

void OpenArchive::Closer::operator()(void* archive) const { unzClose(archive); }

bool OpenArchive::open(const char* archivePath, FailureReason* reason) {
    handle_.reset();
    index_.reset();
    const auto outOfMemory = [&] {
        recordFailure(reason, FailureKind::outOfMemory);
        return false;
    };
    std::shared_ptr<Index> index(new (std::nothrow) Index);
    if (!index) return outOfMemory();
    // Containers of the standard library throw when memory runs out; that is a
    // failure to open here, not the end of the run.
    try {
        index->path = archivePath;
        std::unique_ptr<void, Closer> handle(openZipArchive(archivePath));
        if (!handle) {
            if (!isEmptyZipArchive(archivePath)) {
                recordOpenFailure(archivePath, reason);
                return false;
            }
            index_ = std::move(index);
            return true;
        }
        const bool complete = forEachArchiveEntry(handle.get(), [&](const char* name, uint32_t storedLength) {
            const int32_t listed = index->names.count;
            if (!index->names.pushBack(TextString(name)).ok()) return false;
            unz64_file_pos position;
            if (unzGetFilePos64(handle.get(), &position) != UNZ_OK) return false;
            index->positions.push_back(position);
            index->storedLengths.push_back(storedLength);
            // Names the unzip API cannot locate stay out of the search.
            if (isLocatable(name)) index->byName.push_back(listed);
            return true;
        });
        if (!complete) return outOfMemory();
        const StringList& names = index->names;
        std::stable_sort(index->byName.begin(), index->byName.end(), [&](int32_t a, int32_t b) {
            return sortsBefore(names.items[a].text(), names.items[b].text());
        });
        handle_ = std::move(handle);
        index_ = std::move(index);
        return true;
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }
}

bool OpenArchive::reopen(const OpenArchive& first, FailureReason* reason) {
    handle_.reset();
    index_ = first.index_;
    if (!index_ || !first.handle_) return true;  // nothing to read from
    handle_.reset(openZipArchive(index_->path.c_str()));
    if (handle_) return true;
    recordOpenFailure(index_->path.c_str(), reason);
    index_.reset();
    return false;
}

const StringList& OpenArchive::names() const {
    static const StringList none;
    return index_ ? index_->names : none;
}

uint32_t OpenArchive::storedNameLength(int32_t listed) const {
    if (!index_ || listed < 0 || static_cast<size_t>(listed) >= index_->storedLengths.size()) return 0;
    return index_->storedLengths[static_cast<size_t>(listed)];
}

int32_t OpenArchive::find(const char* name) const {
    if (!index_ || !isLocatable(name)) return -1;
    const StringList& names = index_->names;
    const auto found =
        std::lower_bound(index_->byName.begin(), index_->byName.end(), name,
                         [&](int32_t a, const char* key) { return sortsBefore(names.items[a].text(), key); });
    if (found == index_->byName.end() || unzStringFileNameCompare(names.items[*found].text(), name, 2) != 0) return -1;
    return *found;
}

int32_t OpenArchive::dataOf(int32_t listed) const {
    if (!index_ || listed < 0 || listed >= index_->names.count) return -1;
    const char* name = index_->names.items[listed].text();
    if (!isLocatable(name)) return -1;
    return fileNamesIgnoreCase() ? find(name) : listed;
}

bool OpenArchive::goTo(int32_t entry, uint64_t& entrySize, FailureReason* reason) {
    if (!handle_ || !index_ || entry < 0 || entry >= index_->names.count) {
        recordFailure(reason, FailureKind::entryNotFound);
        return false;
    }
    unz64_file_pos position = index_->positions[static_cast<size_t>(entry)];
    unz_file_info64 info;
    if (unzGoToFilePos64(handle_.get(), &position) != UNZ_OK ||
        unzGetCurrentFileInfo64(handle_.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        recordFailure(reason, FailureKind::damagedEntry);
        return false;
    }
    currentMethod_ = info.compression_method;
    entrySize = info.uncompressed_size;
    return true;
}

void OpenArchive::recordUnreadable(FailureReason* reason) const {
    const bool inflatable = currentMethod_ == storedMethod || currentMethod_ == deflatedMethod;
    recordFailure(reason, inflatable ? FailureKind::damagedEntry : FailureKind::unsupportedCompression,
                  static_cast<int64_t>(currentMethod_));
}

// Opens the current entry for reading, saying why where it cannot be: the
// unzip API opens entries of some methods it then cannot inflate (bzip2
// without its library), so only the methods it inflates are opened, and a
// failure is called damage there.
bool OpenArchive::openCurrent(FailureReason* reason) {
    const bool inflatable = currentMethod_ == storedMethod || currentMethod_ == deflatedMethod;
    // The API hands out the first bytes of some methods it cannot inflate as
    // they are stored: those entries are refused before a byte is read.
    if (inflatable && unzOpenCurrentFile(handle_.get()) == UNZ_OK) return true;
    recordUnreadable(reason);
    return false;
}

bool OpenArchive::read(int32_t entry, uint64_t limit, EntryBytes& out, FailureReason* reason) {
    out = EntryBytes();
    uint64_t entrySize = 0;
    if (!goTo(entry, entrySize, reason)) return false;
    out.entrySize = entrySize;
    const uint64_t wanted = std::min<uint64_t>(limit, entrySize);
    // What is read is held whole, and read as one picture's file with 32-bit sizes.
    if (wanted > static_cast<uint64_t>(INT32_MAX)) {
        recordFailure(reason, FailureKind::tooLarge, static_cast<int64_t>(std::min<uint64_t>(wanted, INT64_MAX)));
        return false;
    }
    const size_t count = static_cast<size_t>(wanted);
    std::unique_ptr<uint8_t[]> bytes = allocateArray<uint8_t>(count > 0 ? count : 1);
    if (!bytes) {
        recordFailure(reason, FailureKind::outOfMemory);
        return false;
    }
    if (!openCurrent(reason)) return false;
    size_t got = 0;
    bool failed = false;
    while (got < count) {
        const unsigned piece = static_cast<unsigned>(std::min(pieceBytes, count - got));
        const int read = unzReadCurrentFile(handle_.get(), bytes.get() + got, piece);
        if (read <= 0) {
            failed = true;
            break;
        }
        got += static_cast<size_t>(read);
    }
    // Closing checks the CRC of an entry that was read to its end.
    const int closed = unzCloseCurrentFile(handle_.get());
    if (failed || closed == UNZ_CRCERROR) {
        recordUnreadable(reason);
        return false;
    }
    out.bytes = std::move(bytes);
    out.count = got;
    return true;
}

bool OpenArchive::copy(int32_t entry, const EntryPieceWriter& write, FailureReason* reason) {
    uint64_t entrySize = 0;
    if (!goTo(entry, entrySize, reason)) return false;
    std::unique_ptr<uint8_t[]> piece = allocateArray<uint8_t>(pieceBytes);
    if (!piece) {
        recordFailure(reason, FailureKind::outOfMemory);
        return false;
    }
    if (!openCurrent(reason)) return false;
    uint64_t copied = 0;
    bool damaged = false;
    bool refused = false;
    while (copied < entrySize) {
        const int read = unzReadCurrentFile(handle_.get(), piece.get(), static_cast<unsigned>(pieceBytes));
        if (read <= 0) {
            damaged = true;
            break;
        }
        if (!write(piece.get(), static_cast<size_t>(read))) {
            refused = true;
            break;
        }
        copied += static_cast<uint64_t>(read);
    }
    const int closed = unzCloseCurrentFile(handle_.get());
    if (refused) return false;  // the writer says why
    if (damaged || closed == UNZ_CRCERROR) {
        recordUnreadable(reason);
        return false;
    }
    return true;
}
