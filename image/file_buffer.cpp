#include "image/file_buffer.h"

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
    // Only a regular file opens: a folder, a named pipe or a device is refused.
    std::unique_ptr<FILE, FileCloser> file(openFileToRead(path, reason));
    if (!file) return false;
    const auto systemFailure = [&] {
        recordSystemFailure(reason, FailureKind::cannotRead, errno);
        return false;
    };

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
