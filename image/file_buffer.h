#pragma once

#include <cstdint>
#include <memory>

#include "support/failure_reason.h"

// The whole contents of one file in memory, followed by one NUL byte.
struct FileBuffer {
    std::unique_ptr<uint8_t[]> bytes;  // size + 1 bytes, or null while nothing is held
    int32_t size = 0;                  // file bytes, the NUL not counted

    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    // Reads the whole file; false when it cannot be opened, read whole, or held
    // (above largestFileBytes). The buffer is empty after a failure, and reason, when
    // given, says why.
    bool load(const char* path, FailureReason* reason = nullptr);
    void release();
};
