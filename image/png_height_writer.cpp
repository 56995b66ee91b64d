#include "image/png_height_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "image/image_writers.h"
#include "image/pieced_deflate.h"

namespace {

// zlib's fastest level, every row filtered by its left neighbour (Sub): a
// height field is smooth, so the differences do most of the work. Measured on
// 2048 x 2048 fields this takes half the time of the library's adaptive choice
// of filters, for a smaller file; higher levels take two to four times as long
// for a few per cent.
constexpr int compressionLevel = 1;
// Filtered bytes deflated as one piece of the stream, on a thread of their
// own (see image/pieced_deflate.h), in whole rows: the pieces depend on the
// width alone, so the file is the same on any number of threads. Measured
// against the one stream written before: files 0.3 % larger at 2048 x 2048,
// the same within 0.2 % at 512 x 512 and 256 x 256.
constexpr size_t pieceBytes = 128 * 1024;

void putBigEndian(uint8_t* to, uint32_t value) {
    for (int k = 0; k < 4; ++k) to[k] = static_cast<uint8_t>(value >> (24 - 8 * k));
}

struct Bytes {
    const uint8_t* data;
    size_t size;
};

// Hands the file's chunks to the sink; false once the sink has refused a
// piece, whose Status refusal then holds.
class ChunkWriter {
public:
    explicit ChunkWriter(const ByteSink& sink) : sink_(sink) {}

    bool signature() {
        static const uint8_t bytes[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        return put(bytes, sizeof bytes);
    }

    // A chunk of the type whose data is the parts joined.
    bool chunk(const char* type, std::initializer_list<Bytes> parts) {
        size_t size = 0;
        for (const Bytes& part : parts) size += part.size;
        uint8_t head[8];
        putBigEndian(head, static_cast<uint32_t>(size));
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32(crc32(0L, Z_NULL, 0), head + 4, 4);
        if (!put(head, sizeof head)) return false;
        for (const Bytes& part : parts) {
            if (part.size == 0) continue;  // crc32 starts anew on a null pointer
            crc = crc32(crc, part.data, static_cast<uInt>(part.size));
            if (!put(part.data, part.size)) return false;
        }
        uint8_t check[4];
        putBigEndian(check, static_cast<uint32_t>(crc));
        return put(check, sizeof check);
    }

    Status refusal;

private:
    bool put(const uint8_t* bytes, size_t size) {
        refusal = sink_(bytes, size);
        return refusal.ok();
    }
    const ByteSink& sink_;
};

// The file's row `row` (top row first, the field's last), as PNG stores it:
// the filter type Sub, then each byte of the big-endian samples less the one
// two bytes before (of the sample on the left).
void filterRow(const HeightField& field, int32_t row, uint8_t* out) {
    const uint16_t* values = field.values.get() + static_cast<size_t>(field.height - 1 - row) * field.width;
    out[0] = 1;
    uint8_t high = 0;
    uint8_t low = 0;
    for (int32_t j = 0; j < field.width; ++j) {
        const uint8_t h = static_cast<uint8_t>(values[j] >> 8);
        const uint8_t l = static_cast<uint8_t>(values[j] & 0xff);
        out[1 + 2 * j] = static_cast<uint8_t>(h - high);
        out[2 + 2 * j] = static_cast<uint8_t>(l - low);
        high = h;
        low = l;
    }
}

}  // namespace

Status encodeHeightPng(const HeightField& field, const ByteSink& sink) {
    if (field.width < 1 || field.height < 1 || !field.values) return failure(FailureKind::unexplained);
    // 16-bit grey, deflate, adaptive filters per row, no interlacing.
    uint8_t header[13] = {};
    putBigEndian(header, static_cast<uint32_t>(field.width));
    putBigEndian(header + 4, static_cast<uint32_t>(field.height));
    header[8] = 16;
    char range[64];
    const int rangeLength = std::snprintf(range, sizeof range, "%.9g", static_cast<double>(field.range));
    static const uint8_t separator = 0;
    const Bytes keyword{reinterpret_cast<const uint8_t*>(heightRangeKeyword), std::strlen(heightRangeKeyword)};
    ChunkWriter out(sink);
    if (!out.signature() || !out.chunk("IHDR", {{header, sizeof header}}) ||
        !out.chunk("tEXt", {keyword, {&separator, 1},
                            {reinterpret_cast<const uint8_t*>(range), static_cast<size_t>(std::max(rangeLength, 0))}})) {
        return out.refusal;
    }

    const size_t rowBytes = 1 + 2 * static_cast<size_t>(field.width);
    const int64_t rowsPerPiece = std::max<int64_t>(1, static_cast<int64_t>(pieceBytes / rowBytes));
    const auto rowsOf = [&](int64_t piece) {
        return std::min<int64_t>(rowsPerPiece, field.height - piece * rowsPerPiece);
    };
    uint8_t streamHeader[2];
    zlibHeader(compressionLevel, streamHeader);
    const DeflateOutcome outcome = deflateInPieces(
        (field.height + rowsPerPiece - 1) / rowsPerPiece,
        [&](int64_t piece) { return rowBytes * static_cast<size_t>(rowsOf(piece)); },
        [&](int64_t piece, uint8_t* bytes) {
            for (int64_t r = 0; r < rowsOf(piece); ++r) {
                filterRow(field, static_cast<int32_t>(piece * rowsPerPiece + r), bytes + r * rowBytes);
            }
        },
        compressionLevel,
        [&](const DeflatedPiece& piece) {
            return out.chunk("IDAT", {{streamHeader, piece.index == 0 ? sizeof streamHeader : 0},
                                      {piece.bytes, piece.size},
                                      {piece.end, piece.end ? size_t{4} : 0}});
        });
    if (outcome == DeflateOutcome::outOfMemory) return failure(FailureKind::outOfMemory);
    if (outcome != DeflateOutcome::done || !out.chunk("IEND", {})) return out.refusal;
    return success();
}
