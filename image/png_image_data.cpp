#include "image/png_image_data.h"

#include <libdeflate.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "image/png_unfiltering.h"
#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

constexpr size_t signatureBytes = 8;
constexpr uint32_t headerChunkLength = 13;
// The signature and the header chunk, which comes first.
constexpr size_t headerEnd = signatureBytes + 12 + headerChunkLength;
// A chunk's length, type and checksum around its data.
constexpr size_t chunkFrameBytes = 12;
constexpr uint32_t largestChunkLength = 0x7FFFFFFF;
// Bytes below which handing them to other threads costs more than it saves.
constexpr int64_t bytesPerThread = 256 * 1024;

uint32_t bigEndian(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

// One chunk: where its length field is, and its data's length.
struct Chunk {
    size_t at;
    uint32_t length;
};

// The chunk at offset at (at most size), when the file holds it whole.
bool chunkAt(const uint8_t* file, size_t size, size_t at, Chunk& chunk) {
    if (size - at < chunkFrameBytes) return false;
    chunk.at = at;
    chunk.length = bigEndian(file + at);
    return chunk.length <= largestChunkLength && size - at - chunkFrameBytes >= chunk.length;
}

bool isType(const uint8_t* file, const Chunk& chunk, const char* type) {
    return std::memcmp(file + chunk.at + 4, type, 4) == 0;
}

void putBigEndian(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

size_t nextChunk(const Chunk& chunk) { return chunk.at + chunkFrameBytes + chunk.length; }

// The checksum covers the type and the data.
uint32_t checksumOf(const uint8_t* file, const Chunk& chunk) {
    return libdeflate_crc32(0, file + chunk.at + 4, 4 + size_t{chunk.length});
}

bool checksumRight(const uint8_t* file, const Chunk& chunk) {
    return checksumOf(file, chunk) == bigEndian(file + chunk.at + 8 + chunk.length);
}

// One thread's share of the image data's chunks: where its first chunk
// lies, where its data goes in the joined stream, and how many it has.
struct Share {
    size_t at = 0;
    size_t to = 0;
    int64_t chunks = 0;
};

// The image data's chunks checked and their data joined, on the pool, into
// stream (data.bytes). False when a checksum is wrong or memory is short.
bool joinImageData(const uint8_t* file, const PngImageData& data, uint8_t* stream) {
    ThreadPool& pool = ThreadPool::current();
    const int32_t parts = static_cast<int32_t>(
        std::min<size_t>(static_cast<size_t>(pool.threadCount()), 1 + data.bytes / bytesPerThread));
    std::unique_ptr<Share[]> shares = allocateArray<Share>(static_cast<size_t>(parts));
    if (!shares) return false;
    // A share takes chunks until the shares so far hold their part of the bytes.
    size_t at = data.first;
    size_t to = 0;
    int32_t part = 0;
    shares[0] = Share{at, to, 0};
    for (int64_t i = 0; i < data.chunks; ++i) {
        if (part + 1 < parts && to >= data.bytes / static_cast<size_t>(parts) * static_cast<size_t>(part + 1)) {
            shares[static_cast<size_t>(++part)] = Share{at, to, 0};
        }
        ++shares[static_cast<size_t>(part)].chunks;
        const Chunk chunk{at, bigEndian(file + at)};
        to += chunk.length;
        at = nextChunk(chunk);
    }
    std::atomic<bool> sound{true};
    pool.run(part + 1, [&](int32_t index, int32_t count) {
        for (int32_t s = index; s <= part; s += count) {
            const Share& share = shares[static_cast<size_t>(s)];
            size_t from = share.at;
            size_t into = share.to;
            for (int64_t i = 0; i < share.chunks; ++i) {
                const Chunk chunk{from, bigEndian(file + from)};
                if (!checksumRight(file, chunk)) sound.store(false, std::memory_order_relaxed);
                std::memcpy(stream + into, file + from + 8, chunk.length);
                into += chunk.length;
                from = nextChunk(chunk);
            }
        }
    });
    return sound.load();
}

// The pages of a fresh buffer taken on every thread at once, rather than
// one by one by the single thread that fills it.
void takePages(uint8_t* buffer, size_t size) {
    ThreadPool::current().parallelFor(static_cast<int64_t>(size), bytesPerThread, [&](int64_t first, int64_t end) {
        std::memset(buffer + first, 0, static_cast<size_t>(end - first));
    });
}

// Part part of parts of the buffer's pages taken.
void takePagesOfPart(uint8_t* buffer, size_t size, int32_t part, int32_t parts) {
    const size_t first = size * static_cast<size_t>(part) / static_cast<size_t>(parts);
    const size_t end = size * static_cast<size_t>(part + 1) / static_cast<size_t>(parts);
    std::memset(buffer + first, 0, end - first);
}

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// The zlib stream inflated into exactly filteredBytes, every byte of it read.
bool inflateWhole(const uint8_t* stream, size_t bytes, uint8_t* filtered, size_t filteredBytes) {
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return false;
    size_t read = 0;
    const libdeflate_result result =
        libdeflate_zlib_decompress_ex(decompressor.get(), stream, bytes, filtered, filteredBytes, &read, nullptr);
    return result == LIBDEFLATE_SUCCESS && read == bytes;
}

}  // namespace

bool findImageData(const uint8_t* file, size_t size, PngImageData& data) {
    data = PngImageData{};
    if (size < signatureBytes) return false;
    Chunk chunk{};
    size_t at = signatureBytes;
    for (;;) {
        if (!chunkAt(file, size, at, chunk)) return false;
        if (isType(file, chunk, "IDAT")) break;
        at = nextChunk(chunk);
    }
    data.first = at;
    while (chunkAt(file, size, at, chunk) && isType(file, chunk, "IDAT")) {
        ++data.chunks;
        data.bytes += chunk.length;
        at = nextChunk(chunk);
    }
    data.end = at;
    return true;
}

bool decodeImageData(const uint8_t* file, const PngImageData& data, uint32_t width, uint32_t height, int32_t pixelBytes,
                     uint8_t* pixels) {
    if (data.chunks < 1 || data.bytes == 0) return false;
    // One chunk's data is the stream as it stands; more are joined.
    const uint8_t* stream = file + data.first + 8;
    std::unique_ptr<uint8_t[]> joined;
    if (data.chunks > 1) {
        joined = allocateArray<uint8_t>(data.bytes);
        if (!joined || !joinImageData(file, data, joined.get())) return false;
        stream = joined.get();
    } else if (!checksumRight(file, Chunk{data.first, static_cast<uint32_t>(data.bytes)})) {
        return false;
    }

    // Each row is its filter byte and its pixels' bytes.
    const size_t rowBytes = size_t{width} * static_cast<size_t>(pixelBytes);
    const size_t filteredBytes = (rowBytes + 1) * height;
    std::unique_ptr<uint8_t[]> filtered = allocateArray<uint8_t>(filteredBytes);
    if (!filtered) return false;
    takePages(filtered.get(), filteredBytes);
    // While one thread inflates, the others take the pages of the picture,
    // which the unfiltering then writes on every thread without waiting for
    // the system to hand them out.
    std::atomic<bool> inflated{false};
    ThreadPool& pool = ThreadPool::current();
    const size_t pixelBytesInAll = rowBytes * height;
    const int32_t helpers = static_cast<int32_t>(
        std::min<size_t>(static_cast<size_t>(pool.threadCount()), 1 + pixelBytesInAll / bytesPerThread));
    pool.run(helpers, [&](int32_t index, int32_t count) {
        if (index == 0) {
            inflated.store(inflateWhole(stream, data.bytes, filtered.get(), filteredBytes));
        } else {
            takePagesOfPart(pixels, pixelBytesInAll, index - 1, count - 1);
        }
    });
    if (!inflated.load()) return false;
    joined.reset();
    const int32_t rows = static_cast<int32_t>(height);
    return knownFilters(filtered.get(), rowBytes, rows) &&
           unfilterRows(filtered.get(), rowBytes, rows, pixelBytes, pixels);
}

std::unique_ptr<uint8_t[]> withOnePixelPicture(const uint8_t* file, size_t size, const PngImageData& data,
                                               int32_t pixelBytes, size_t& standInSize) {
    standInSize = 0;
    Chunk header{};
    // libspng checks a chunk's checksum as it reads the next one: the
    // header's own, which the copy's must replace, is checked here.
    if (!chunkAt(file, size, signatureBytes, header) || !isType(file, header, "IHDR") ||
        header.length != headerChunkLength || !checksumRight(file, header) || data.first < headerEnd ||
        data.end > size || data.end < data.first) {
        return nullptr;
    }
    // The one row: no filter, then the pixel's zero bytes, as one stored
    // deflate block in a zlib stream.
    const uint32_t rowBytes = 1 + static_cast<uint32_t>(pixelBytes);
    const size_t streamBytes = 2 + 5 + rowBytes + 4;
    const size_t before = data.first;
    const size_t after = size - data.end;
    std::unique_ptr<uint8_t[]> standIn = allocateArray<uint8_t>(before + chunkFrameBytes + streamBytes + after);
    if (!standIn) return nullptr;

    uint8_t* out = standIn.get();
    std::memcpy(out, file, before);
    putBigEndian(out + 16, 1);  // width
    putBigEndian(out + 20, 1);  // height
    putBigEndian(out + headerEnd - 4, checksumOf(out, header));

    const Chunk imageData{before, static_cast<uint32_t>(streamBytes)};
    uint8_t* chunk = out + before;
    putBigEndian(chunk, imageData.length);
    std::memcpy(chunk + 4, "IDAT", 4);
    uint8_t* stream = chunk + 8;
    // Deflate with a 32 KiB window and the header's check bits; then the
    // last block, stored, its length and the length's complement.
    const uint8_t start[] = {0x78, 0x01, 0x01, static_cast<uint8_t>(rowBytes), 0, static_cast<uint8_t>(~rowBytes),
                             0xFF};
    std::memcpy(stream, start, sizeof start);
    std::memset(stream + sizeof start, 0, rowBytes);
    // The Adler-32 of rowBytes zeros.
    putBigEndian(stream + sizeof start + rowBytes, (rowBytes << 16) | 1);
    putBigEndian(stream + streamBytes, checksumOf(out, imageData));

    std::memcpy(chunk + chunkFrameBytes + streamBytes, file + data.end, after);
    standInSize = before + chunkFrameBytes + streamBytes + after;
    return standIn;
}
