/*
 * Feeds libjpeg from a file held in memory. setMemorySource installs the callbacks and an empty
 * buffer; whenever libjpeg runs out of bytes, fillInputBuffer copies the next chunk into staging
 * and advances the position in the caller's MemoryInput. That position is not reset here, so a
 * second pass over the same input must set it to 0 first.
 */
#include "image/jpeg_memory_source.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

namespace {

MemorySource* memorySourceOf(j_decompress_ptr decompressor) {
    // Valid only while manager is the first member of MemorySource.
    return reinterpret_cast<MemorySource*>(decompressor->src);
}

void initSource(j_decompress_ptr decompressor) { memorySourceOf(decompressor)->startOfFile = true; }

boolean fillInputBuffer(j_decompress_ptr decompressor) {
    MemorySource* source = memorySourceOf(decompressor);
    MemoryInput* input = source->input;
    const int32_t left = std::max<int32_t>(input->size - input->position, 0);
    // An input of 9000 bytes arrives as 4096, 4096 and 808.
    size_t count = std::min(memorySourceChunk, static_cast<size_t>(left));
    if (count > 0) {
        std::memcpy(source->staging, input->bytes + input->position, count);
        input->position += static_cast<int32_t>(count);
    } else {
        // Does not return: there is nothing at all to decode.
        if (source->startOfFile) ERREXIT(decompressor, JERR_INPUT_EMPTY);
        // A file cut short ends as if its end-of-image marker were there, so
        // that whatever was complete can still be used.
        WARNMS(decompressor, JWRN_JPEG_EOF);
        source->staging[0] = 0xFF;
        source->staging[1] = JPEG_EOI;
        count = 2;
    }
    source->manager.next_input_byte = source->staging;
    source->manager.bytes_in_buffer = count;
    source->startOfFile = false;
    return TRUE;
}

void skipInputData(j_decompress_ptr decompressor, long byteCount) {
    if (byteCount <= 0) return;
    jpeg_source_mgr& manager = memorySourceOf(decompressor)->manager;
    // Ends even when the skip reaches past the data, as each refill then supplies the two marker
    // bytes.
    while (byteCount > static_cast<long>(manager.bytes_in_buffer)) {
        byteCount -= static_cast<long>(manager.bytes_in_buffer);
        fillInputBuffer(decompressor);
    }
    manager.next_input_byte += byteCount;
    manager.bytes_in_buffer -= static_cast<size_t>(byteCount);
}

void termSource(j_decompress_ptr) {}

}  // namespace

void setMemorySource(j_decompress_ptr decompressor, MemoryInput* input) {
    // A source already set is reused, so it must be one that was made here.
    if (!decompressor->src) {
        decompressor->src = static_cast<jpeg_source_mgr*>((*decompressor->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, sizeof(MemorySource)));
    }
    MemorySource* source = memorySourceOf(decompressor);
    source->manager.init_source = initSource;
    source->manager.fill_input_buffer = fillInputBuffer;
    source->manager.skip_input_data = skipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = termSource;
    // Only the pointer is kept: input must outlive the decompressor's reading.
    source->input = input;
    source->startOfFile = true;
    // With no bytes in the buffer, libjpeg's first read calls fillInputBuffer.
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
}
