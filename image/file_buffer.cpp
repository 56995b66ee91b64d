#include "image/file_buffer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "image/codec_limits.h"
#include "support/allocation.h"
#include "support/host_files.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool FileBuffer::load(const char* path, FailureReason* reason) {
    release();
    if (!path) return false;
    errno = 0;
    std::unique_ptr<FILE, FileCloser> file(openFile(path, "rb"));
    const auto systemFailure = [&] {
        recordSystemFailure(reason, FailureKind::cannotRead, errno);
        return false;
    };
    if (!file) return systemFailure();
    // A directory opens for reading on POSIX hosts and seeks to a nonsense end;
    // say what it is instead of reporting that size.
    struct stat info;
    if (fstat(fileno(file.get()), &info) == 0 && S_ISDIR(info.st_mode)) {
        recordSystemFailure(reason, FailureKind::cannotRead, EISDIR);
        return false;
    }

    if (std::fseek(file.get(), 0, SEEK_END) != 0) return systemFailure();
    const long end = std::ftell(file.get());
    if (end < 0) return systemFailure();
    if (end > largestFileBytes.value) {
        recordFailure(reason, FailureKind::tooLarge, end);
        return false;
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return systemFailure();

    const size_t fileSize = static_cast<size_t>(end);
    std::unique_ptr<uint8_t[]> contents = allocateArray<uint8_t>(fileSize + 1);
    if (!contents) {
        recordFailure(reason, FailureKind::outOfMemory);
        return false;
    }
    // Bytes that were not read must never pass for file contents.
    if (fileSize > 0 && std::fread(contents.get(), 1, fileSize, file.get()) != fileSize) return systemFailure();
    contents[fileSize] = 0;

    bytes = std::move(contents);
    size = static_cast<int32_t>(fileSize);
    return true;
}

void FileBuffer::release() {
    bytes.reset();
    size = 0;
}
