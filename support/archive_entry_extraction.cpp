#include "support/archive_entry_extraction.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "support/allocation.h"
#include "support/archive_access.h"
#include "support/host_files.h"
#include "support/text_string.h"

namespace {

// Entries from here on would not fit the 32-bit sizes that read them.
constexpr uint64_t entrySizeLimit = uint64_t{1} << 31;

// The methods the unzip API inflates: stored and deflated.
constexpr uint64_t storedMethod = 0;
constexpr uint64_t deflatedMethod = 8;

// Writes size bytes to path. A file that could not be written whole is removed
// again, so that no truncated file passes for an extracted one.
bool writeWholeFile(const char* path, const uint8_t* bytes, size_t size, FailureReason* reason) {
    errno = 0;
    FILE* file = openFile(path, "wb");
    if (!file) {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        return false;
    }
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    recordSystemFailure(reason, FailureKind::cannotWrite, written ? errno : writeError);
    removeFile(path);
    return false;
}

}  // namespace

bool extractCurrentEntry(unzFile archive, const char* directoryPrefix, const char* entryName, FailureReason* reason) {
    const auto fail = [&](FailureKind kind, int64_t number = 0) {
        recordFailure(reason, kind, number);
        return false;
    };
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return fail(FailureKind::damagedEntry);
    }
    if (info.uncompressed_size >= entrySizeLimit) {
        return fail(FailureKind::tooLarge, static_cast<int64_t>(info.uncompressed_size));
    }
    const size_t size = static_cast<size_t>(info.uncompressed_size);

    std::unique_ptr<uint8_t[]> bytes = allocateArray<uint8_t>(size > 0 ? size : 1);
    if (!bytes) return fail(FailureKind::outOfMemory);
    // The unzip API opens entries of some methods it then cannot inflate
    // (bzip2 without its library): an entry that does not read is only
    // called damaged when its method is one the API inflates.
    const bool inflatable = info.compression_method == storedMethod || info.compression_method == deflatedMethod;
    const auto unreadable = [&] {
        return fail(inflatable ? FailureKind::damagedEntry : FailureKind::unsupportedCompression,
                    static_cast<int64_t>(info.compression_method));
    };
    if (unzOpenCurrentFile(archive) != UNZ_OK) return unreadable();
    const int read = unzReadCurrentFile(archive, bytes.get(), static_cast<unsigned>(size));
    // Closing checks the CRC of an entry that was read to its end.
    const int closed = unzCloseCurrentFile(archive);
    if (read < 0 || static_cast<size_t>(read) != size || closed == UNZ_CRCERROR) return unreadable();

    TextString path;
    if (!entryFilePath(directoryPrefix, entryName, path))
        return fail(FailureKind::outOfMemory);  // no memory for the path
    return writeWholeFile(path.text(), bytes.get(), size, reason);
}
