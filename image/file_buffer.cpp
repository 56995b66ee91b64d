#include "image/file_buffer.h"

#include <cerrno>
#include <cstdio>

#include "image/codec_limits.h"
#include "support/allocation.h"
#include "support/host_files.h"
#include "support/thread_pool.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Bytes a thread touches at least: below that, handing pages to other threads
// costs more than it saves.
constexpr int64_t touchedBytesPerThread = int64_t{1} << 20;
constexpr size_t pageBytes = 4096;

// The read would first touch the buffer's fresh pages one after another on
// this thread, inside the system's copy; touched on every thread of the pool
// at once beforehand, the read only copies.
void touchPages(uint8_t* bytes, size_t count) {
    ThreadPool::current().parallelFor(static_cast<int64_t>(count), touchedBytesPerThread, [&](int64_t first, int64_t end) {
        for (int64_t at = first; at < end; at += static_cast<int64_t>(pageBytes)) bytes[at] = 0;
    });
}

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
    touchPages(contents.get(), fileSize);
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
