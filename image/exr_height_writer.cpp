#include "image/exr_height_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "image/image_writers.h"
#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

// OpenEXR's ZIP compression: 16 scan lines a block, each deflated on its own.
constexpr int32_t linesPerBlock = 16;
// zlib's default level, at which the files are byte for byte those of the
// tinyexr encoder used before. Float heights deflate little whatever the
// level: measured on a 2048 x 2048 field, levels 1 and 4 took 17 % and 7 %
// less time for files 1.5 % and 0.03 % larger (13.9 MB at 6, of 16.8 MB raw).
constexpr int compressionLevel = 6;
// Each row of a block takes 4 bytes a pixel; a block's size is a 32-bit field.
constexpr int32_t widestField = INT32_MAX / (4 * linesPerBlock);

void putLittleEndian(uint32_t value, uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

void putLittleEndian(uint64_t value, uint8_t* bytes) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t floatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The file's header: the magic number, the version, the attributes and the
// empty name that ends them. Its size is fixed by the names below.
class Header {
public:
    explicit Header(const HeightField& field) {
        static const uint8_t start[8] = {0x76, 0x2f, 0x31, 0x01, 2, 0, 0, 0};  // version 2, no flags
        put(start, sizeof start);
        // One channel Y: FLOAT (2), not perceptually linear, sampled 1 x 1.
        static const uint8_t channels[19] = {'Y', 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0};
        attribute("channels", "chlist", channels, sizeof channels);
        static const uint8_t zip = 3;
        attribute("compression", "compression", &zip, 1);
        uint8_t window[16] = {};
        putLittleEndian(static_cast<uint32_t>(field.width - 1), window + 8);
        putLittleEndian(static_cast<uint32_t>(field.height - 1), window + 12);
        attribute("dataWindow", "box2i", window, sizeof window);
        attribute("displayWindow", "box2i", window, sizeof window);
        static const uint8_t increasingY = 0;
        attribute("lineOrder", "lineOrder", &increasingY, 1);
        uint8_t one[4];
        putLittleEndian(floatBits(1.0f), one);
        attribute("pixelAspectRatio", "float", one, sizeof one);
        static const uint8_t centre[8] = {};
        attribute("screenWindowCenter", "v2f", centre, sizeof centre);
        attribute("screenWindowWidth", "float", one, sizeof one);
        uint8_t range[4];
        putLittleEndian(floatBits(field.range), range);
        attribute(exrHeightRangeAttribute, "float", range, sizeof range);
        static const uint8_t end = 0;
        put(&end, 1);
    }

    const uint8_t* bytes() const { return bytes_; }
    size_t size() const { return size_; }

private:
    void attribute(const char* name, const char* type, const uint8_t* value, uint32_t size) {
        put(reinterpret_cast<const uint8_t*>(name), std::strlen(name) + 1);
        put(reinterpret_cast<const uint8_t*>(type), std::strlen(type) + 1);
        uint8_t sizeBytes[4];
        putLittleEndian(size, sizeBytes);
        put(sizeBytes, sizeof sizeBytes);
        put(value, size);
    }
    void put(const uint8_t* bytes, size_t count) {
        std::memcpy(bytes_ + size_, bytes, count);
        size_ += count;
    }

    uint8_t bytes_[320] = {};  // the attributes above take 312
    size_t size_ = 0;
};

int32_t linesIn(const HeightField& field, int64_t block) {
    return static_cast<int32_t>(std::min<int64_t>(linesPerBlock, field.height - block * linesPerBlock));
}

// The block's scan lines as the file stores them: top row first (the field
// keeps the bottom row first), each row's floats little-endian.
void fillBlock(const HeightField& field, int64_t block, uint8_t* out) {
    const size_t width = static_cast<size_t>(field.width);
    for (int32_t line = 0; line < linesIn(field, block); ++line) {
        const int64_t y = block * linesPerBlock + line;
        const float* row = field.heights.get() + static_cast<size_t>(field.height - 1 - y) * width;
        for (size_t x = 0; x < width; ++x) putLittleEndian(floatBits(row[x]), out + 4 * (line * width + x));
    }
}

// OpenEXR's preparation of ZIP data: the bytes at even places, then those at
// odd places, and each byte stored as its difference from the one before,
// plus 128.
void splitAndPredict(const uint8_t* bytes, size_t count, uint8_t* out) {
    const size_t half = (count + 1) / 2;
    for (size_t i = 0; i < count; ++i) out[(i % 2 == 0) ? i / 2 : half + i / 2] = bytes[i];
    uint8_t previous = out[0];
    for (size_t i = 1; i < count; ++i) {
        const uint8_t byte = out[i];
        out[i] = static_cast<uint8_t>(byte - previous + 128);
        previous = byte;
    }
}

// A block as the file holds it: deflated, or, where that is not smaller,
// the raw bytes, which are made again when the block is written.
struct Block {
    std::unique_ptr<uint8_t[]> deflated;  // null: stored raw
    uint32_t size = 0;
};

enum class Outcome : int { done, outOfMemory, zlibFailed };

// What one thread needs to deflate blocks of rawSize bytes, one at a time.
class BlockDeflater {
public:
    explicit BlockDeflater(size_t rawSize) {
        started_ = deflateInit(&stream_, compressionLevel);
        if (started_ != Z_OK) return;
        bound_ = deflateBound(&stream_, static_cast<uLong>(rawSize));
        raw_ = allocateArray<uint8_t>(rawSize);
        prepared_ = allocateArray<uint8_t>(rawSize);
        deflated_ = allocateArray<uint8_t>(bound_);
    }
    ~BlockDeflater() {
        if (started_ == Z_OK) deflateEnd(&stream_);
    }
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    Outcome ready() const {
        if (started_ == Z_MEM_ERROR || (started_ == Z_OK && (!raw_ || !prepared_ || !deflated_))) {
            return Outcome::outOfMemory;
        }
        return started_ == Z_OK ? Outcome::done : Outcome::zlibFailed;
    }

    Outcome deflateBlock(const HeightField& field, int64_t index, Block& block) {
        const size_t size = static_cast<size_t>(linesIn(field, index)) * static_cast<size_t>(field.width) * 4;
        fillBlock(field, index, raw_.get());
        splitAndPredict(raw_.get(), size, prepared_.get());
        if (deflateReset(&stream_) != Z_OK) return Outcome::zlibFailed;
        stream_.next_in = prepared_.get();
        stream_.avail_in = static_cast<uInt>(size);
        stream_.next_out = deflated_.get();
        stream_.avail_out = static_cast<uInt>(bound_);
        const int result = deflate(&stream_, Z_FINISH);
        if (result == Z_MEM_ERROR) return Outcome::outOfMemory;
        if (result != Z_STREAM_END) return Outcome::zlibFailed;
        const size_t deflatedSize = bound_ - stream_.avail_out;
        block.size = static_cast<uint32_t>(std::min(size, deflatedSize));
        if (deflatedSize >= size) return Outcome::done;
        block.deflated = allocateArray<uint8_t>(deflatedSize);
        if (!block.deflated) return Outcome::outOfMemory;
        std::memcpy(block.deflated.get(), deflated_.get(), deflatedSize);
        return Outcome::done;
    }

private:
    z_stream stream_{};
    int started_ = Z_STREAM_ERROR;
    size_t bound_ = 0;
    std::unique_ptr<uint8_t[]> raw_;
    std::unique_ptr<uint8_t[]> prepared_;
    std::unique_ptr<uint8_t[]> deflated_;
};

// Deflates every block on the calling thread's pool; the blocks that came out
// hold what they came to.
Outcome deflateBlocks(const HeightField& field, Block* blocks, int64_t count) {
    const size_t rawSize = static_cast<size_t>(std::min(field.height, linesPerBlock)) * static_cast<size_t>(field.width) * 4;
    std::atomic<int> outcome{static_cast<int>(Outcome::done)};
    const auto fail = [&](Outcome failed) {
        int expected = static_cast<int>(Outcome::done);
        outcome.compare_exchange_strong(expected, static_cast<int>(failed));
    };
    ThreadPool::current().parallelFor(count, 1, [&](int64_t from, int64_t to) {
        BlockDeflater deflater(rawSize);
        if (deflater.ready() != Outcome::done) return fail(deflater.ready());
        for (int64_t i = from; i < to && outcome.load() == static_cast<int>(Outcome::done); ++i) {
            const Outcome done = deflater.deflateBlock(field, i, blocks[i]);
            if (done != Outcome::done) return fail(done);
        }
    });
    return static_cast<Outcome>(outcome.load());
}

// The text from at on to its NUL within count bytes; null when it runs past.
const char* textAt(const uint8_t* bytes, size_t count, size_t& at) {
    const void* end = std::memchr(bytes + at, 0, count - at);
    if (!end) return nullptr;
    const char* text = reinterpret_cast<const char*>(bytes + at);
    at = static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) + 1;
    return text;
}

Status failureOf(Outcome outcome) {
    return outcome == Outcome::outOfMemory ? failure(FailureKind::outOfMemory)
                                           : failureSaying(FailureKind::exrNotEncoded, "zlib did not deflate a block");
}

}  // namespace

bool exrCarriesHeightRange(const uint8_t* bytes, size_t count) {
    // The magic number, then the version (2) and its flags: no deep data
    // (0x08) and no more than one part (0x10).
    static const uint8_t magic[4] = {0x76, 0x2f, 0x31, 0x01};
    if (count < 8 || std::memcmp(bytes, magic, 4) != 0 || bytes[4] != 2 || (bytes[5] & 0x18) != 0) return false;
    bool carries = false;
    size_t at = 8;
    // Attributes: name, type, a 32-bit size and the value; an empty name ends them.
    while (at < count) {
        if (bytes[at] == 0) return carries;
        const char* name = textAt(bytes, count, at);
        const char* type = name ? textAt(bytes, count, at) : nullptr;
        if (!type || count - at < 4) return false;
        const uint32_t size = uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
                              uint32_t{bytes[at + 3]} << 24;
        at += 4;
        if (size > count - at) return false;
        if (std::strcmp(name, exrHeightRangeAttribute) == 0 && std::strcmp(type, "float") == 0 && size == 4) {
            carries = true;
        }
        at += size;
    }
    return false;
}

Status encodeHeightExr(const HeightField& field, const ByteSink& sink) {
    if (field.width < 1 || field.height < 1 || !field.heights) return failure(FailureKind::unexplained);
    if (field.width > widestField) return failure(FailureKind::tooLarge, field.width);
    const int64_t count = (int64_t{field.height} + linesPerBlock - 1) / linesPerBlock;
    // The offset table precedes the blocks, so every block is deflated (and
    // what it deflates to held) before the file starts.
    std::unique_ptr<Block[]> blocks = allocateArray<Block>(static_cast<size_t>(count));
    std::unique_ptr<uint8_t[]> table = allocateArray<uint8_t>(static_cast<size_t>(count) * 8);
    if (!blocks || !table) return failure(FailureKind::outOfMemory);
    const Outcome deflated = deflateBlocks(field, blocks.get(), count);
    if (deflated != Outcome::done) return failureOf(deflated);

    const Header header(field);
    uint64_t offset = header.size() + static_cast<uint64_t>(count) * 8;
    bool anyRaw = false;
    for (int64_t i = 0; i < count; ++i) {
        putLittleEndian(offset, table.get() + 8 * i);
        offset += 8 + uint64_t{blocks[i].size};
        anyRaw = anyRaw || !blocks[i].deflated;
    }
    std::unique_ptr<uint8_t[]> raw;
    if (anyRaw) {
        raw = allocateArray<uint8_t>(static_cast<size_t>(std::min(field.height, linesPerBlock)) * field.width * 4);
        if (!raw) return failure(FailureKind::outOfMemory);
    }
    Status written = sink(header.bytes(), header.size());
    if (written.ok()) written = sink(table.get(), static_cast<size_t>(count) * 8);
    for (int64_t i = 0; i < count && written.ok(); ++i) {
        // Each block: its first line and its size, then its data.
        uint8_t start[8];
        putLittleEndian(static_cast<uint32_t>(i * linesPerBlock), start);
        putLittleEndian(blocks[i].size, start + 4);
        written = sink(start, sizeof start);
        if (!written.ok()) break;
        if (!blocks[i].deflated) fillBlock(field, i, raw.get());
        written = sink(blocks[i].deflated ? blocks[i].deflated.get() : raw.get(), blocks[i].size);
        blocks[i].deflated.reset();
    }
    return written;
}
