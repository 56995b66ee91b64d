#include "support/archive_access.h"

#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "support/allocation.h"
#include "support/archive_entry_extraction.h"
#include "support/entry_name_safety.h"
#include "support/host_files.h"
#include "support/zip_opening.h"

namespace {

// Whether the file is a zip archive without entries: nothing but the end
// record, with its comment. The unzip API never looks for that record at the
// very start of a file, so it cannot open such an archive itself.
bool isEmptyZipArchive(const char* archivePath) {
    FILE* file = openFile(archivePath, "rb");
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

}  // namespace

bool listArchiveEntries(const char* archivePath, StringList& names) {
    unzFile archive = openZipArchive(archivePath);
    if (!archive) return isEmptyZipArchive(archivePath);

    // Collected apart, so that a failure leaves the caller's list untouched.
    StringList found;
    const bool complete =
        forEachArchiveEntry(archive, [&](const char* name) { return found.pushBack(TextString(name)).ok(); });
    unzClose(archive);
    if (!complete) return false;
    return names.append(found).ok();
}

bool extractArchiveEntry(const char* archivePath, const char* directoryPrefix, const char* entryName) {
    if (!isSafeEntryName(entryName)) return false;
    unzFile archive = openZipArchive(archivePath);
    if (!archive) return false;
    // Mode 2 compares without regard to case.
    bool extracted = false;
    if (unzLocateFile(archive, entryName, 2) == UNZ_OK) {
        extracted = extractCurrentEntry(archive, directoryPrefix, entryName);
    }
    unzClose(archive);
    return extracted;
}

void OpenArchive::Closer::operator()(void* archive) const { unzClose(archive); }

namespace {

// The unzip API's search compares names with a to z taken as A to Z. The
// index is sorted in that comparison's order, so that the names it takes as
// equal lie together and the one first in directory order leads them.
bool sortsBefore(const char* first, const char* second) { return unzStringFileNameCompare(first, second, 2) < 0; }

// Appends one record to the growing array, doubling its storage when full.
bool appendLocated(OpenArchive& archive, int32_t& capacity, const OpenArchive::Located& entry) {
    if (archive.locatedCount == capacity) {
        if (capacity > INT32_MAX / 2) return false;
        const int32_t grown = capacity < 64 ? 64 : capacity * 2;
        std::unique_ptr<OpenArchive::Located[]> storage =
            allocateArray<OpenArchive::Located>(static_cast<size_t>(grown));
        if (!storage) return false;
        std::copy(archive.located.get(), archive.located.get() + archive.locatedCount, storage.get());
        archive.located = std::move(storage);
        capacity = grown;
    }
    archive.located[archive.locatedCount++] = entry;
    return true;
}

// Why an archive that the unzip API did not open cannot be read.
void recordOpenFailure(const char* archivePath, FailureReason* reason) {
    errno = 0;
    FILE* file = openFile(archivePath, "rb");
    if (!file) {
        recordSystemFailure(reason, FailureKind::cannotRead, errno);
        return;
    }
    std::fclose(file);
    recordFailure(reason, FailureKind::notZipArchive);
}

}  // namespace

bool openArchive(const char* archivePath, OpenArchive& archive, StringList& names, FailureReason* reason) {
    archive.handle.reset();
    archive.names.clear();
    archive.located.reset();
    archive.locatedCount = 0;

    std::unique_ptr<void, OpenArchive::Closer> handle(openZipArchive(archivePath));
    if (!handle) {
        if (isEmptyZipArchive(archivePath)) return true;
        recordOpenFailure(archivePath, reason);
        return false;
    }

    int32_t capacity = 0;
    const bool complete = forEachArchiveEntry(handle.get(), [&](const char* name) {
        const int32_t listed = archive.names.count;
        if (!archive.names.pushBack(TextString(name)).ok()) return false;
        // Names the unzip API cannot locate stay out of the index, so that
        // they are never extracted here either.
        if (std::strlen(name) > static_cast<size_t>(longestLocatableName)) return true;
        unz64_file_pos position;
        if (unzGetFilePos64(handle.get(), &position) != UNZ_OK) return false;
        return appendLocated(archive, capacity, {listed, position.pos_in_zip_directory, position.num_of_file});
    });
    if (!complete || !names.append(archive.names).ok()) {
        recordFailure(reason, FailureKind::outOfMemory);
        archive.names.clear();
        archive.located.reset();
        archive.locatedCount = 0;
        return false;
    }

    std::stable_sort(archive.located.get(), archive.located.get() + archive.locatedCount,
                     [&](const OpenArchive::Located& a, const OpenArchive::Located& b) {
                         return sortsBefore(archive.names.items[a.listed].text(), archive.names.items[b.listed].text());
                     });
    archive.handle = std::move(handle);
    return true;
}

namespace {

// Makes the entry found by name the archive's current one, as the unzip API's
// search would: without regard to the case of a to z, the first in directory
// order. reason, when given, says why it could not.
bool goToEntry(OpenArchive& archive, const char* entryName, FailureReason* reason) {
    if (!isSafeEntryName(entryName)) {
        recordFailure(reason,
                      namesWindowsDevice(entryName) ? FailureKind::deviceEntryName : FailureKind::unsafeEntryName);
        return false;
    }
    const auto notFound = [&] {
        recordFailure(reason, FailureKind::entryNotFound);
        return false;
    };
    if (!archive.handle || std::strlen(entryName) > static_cast<size_t>(longestLocatableName)) return notFound();
    const OpenArchive::Located* begin = archive.located.get();
    const OpenArchive::Located* end = begin + archive.locatedCount;
    const OpenArchive::Located* found =
        std::lower_bound(begin, end, entryName, [&](const OpenArchive::Located& a, const char* name) {
            return sortsBefore(archive.names.items[a.listed].text(), name);
        });
    if (found == end || unzStringFileNameCompare(archive.names.items[found->listed].text(), entryName, 2) != 0) {
        return notFound();
    }
    unz64_file_pos position = {found->directoryOffset, found->entryNumber};
    if (unzGoToFilePos64(archive.handle.get(), &position) != UNZ_OK) {
        recordFailure(reason, FailureKind::damagedEntry);
        return false;
    }
    return true;
}

}  // namespace

bool extractArchiveEntry(OpenArchive& archive, const char* directoryPrefix, const char* entryName,
                         FailureReason* reason) {
    if (!goToEntry(archive, entryName, reason)) return false;
    return extractCurrentEntry(archive.handle.get(), directoryPrefix, entryName, reason);
}

bool entryFilePath(const char* directoryPrefix, const char* entryName, TextString& path) {
    // Built with assign, which says when it cannot hold the text (a string
    // constructed without memory would read as an empty prefix).
    TextString prefix;
    if (!prefix.assign(directoryPrefix).ok() || !prefix.concat(entryName, path).ok()) return false;
    for (int32_t i = prefix.length; i < path.length; ++i) {
        if (path.buffer[i] == '\\') path.buffer[i] = '/';
    }
    return true;
}

int32_t peekArchiveEntry(OpenArchive& archive, const char* entryName, uint8_t* bytes, int32_t count,
                         uint64_t& entrySize) {
    entrySize = 0;
    if (!goToEntry(archive, entryName, nullptr)) return -1;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive.handle.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return -1;
    entrySize = info.uncompressed_size;
    if (unzOpenCurrentFile(archive.handle.get()) != UNZ_OK) return -1;
    const int read = unzReadCurrentFile(archive.handle.get(), bytes, static_cast<unsigned>(count));
    unzCloseCurrentFile(archive.handle.get());
    return read < 0 ? -1 : read;
}

void makeDirectories(TextString& path, int32_t from) {
    for (int32_t i = std::max(from, 0); i < path.length; ++i) {
        const char ch = path.buffer[i];
        if (ch != '/' && ch != '\\') continue;
        path.buffer[i] = '\0';
        makeDirectory(path.buffer.get());  // fails harmlessly when it exists or names nothing
        path.buffer[i] = '/';
    }
}
