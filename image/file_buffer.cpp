#include "image/file_buffer.h"

#include <cstdio>

#include "support/allocation.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

bool FileBuffer::load(const char* path) {
    release();
    if (!path) return false;
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return false;

    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long end = std::ftell(file.get());
    // size is 32-bit: a file of 2 GiB or more cannot be held.
    if (end < 0 || end > INT32_MAX) return false;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return false;

    const size_t fileSize = static_cast<size_t>(end);
    std::unique_ptr<uint8_t[]> contents = allocateArray<uint8_t>(fileSize + 1);
    if (!contents) return false;
    // Bytes that were not read must never pass for file contents.
    if (fileSize > 0 && std::fread(contents.get(), 1, fileSize, file.get()) != fileSize) return false;
    contents[fileSize] = 0;

    bytes = std::move(contents);
    size = static_cast<int32_t>(fileSize);
    return true;
}

void FileBuffer::release() {
    bytes.reset();
    size = 0;
}
