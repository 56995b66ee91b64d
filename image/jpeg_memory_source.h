#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// JPEG file contents in memory, as the decompressor's data source sees them.
struct MemoryInput {
    const uint8_t* bytes = nullptr;  // not owned
    int32_t position = 0;            // bytes already handed to libjpeg
    int32_t size = 0;
};

constexpr size_t memorySourceChunk = 4096;

// libjpeg reads through the leading jpeg_source_mgr; the rest is ours.
struct MemorySource {
    jpeg_source_mgr manager;
    MemoryInput* input;
    JOCTET staging[memorySourceChunk];
    bool startOfFile;
};

// Makes a MemorySource reading input the data source of the decompressor. The
// source lives in the decompressor's permanent pool and goes with it. The data
// are handed over in copied chunks of at most 4096 bytes; running out of data
// is a fatal error before the first chunk and, after it, a warning followed by
// a fake end-of-image marker. The source never suspends.
void setMemorySource(j_decompress_ptr decompressor, MemoryInput* input);
