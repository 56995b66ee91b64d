#include "image/pieced_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

struct Piece {
    std::unique_ptr<uint8_t[]> deflated;
    size_t size = 0;
    size_t bytes = 0;  // before deflating
    uLong adler = 0;
};

// Deflates one piece on its own (a raw stream, no header), ending it with a
// sync flush or, for the last, the final block.
bool deflatePiece(const uint8_t* bytes, size_t size, bool last, int level, Piece& piece) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // deflateBound covers the final block; a sync flush adds an empty block of 5 bytes.
    const size_t bound = deflateBound(&stream, static_cast<uLong>(size)) + 8;
    piece.deflated = allocateArray<uint8_t>(bound);
    bool done = false;
    if (piece.deflated) {
        stream.next_in = const_cast<Bytef*>(bytes);
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = piece.deflated.get();
        stream.avail_out = static_cast<uInt>(bound);
        const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        done = (last ? result == Z_STREAM_END : result == Z_OK) && stream.avail_in == 0;
        piece.size = bound - stream.avail_out;
    }
    deflateEnd(&stream);
    piece.bytes = size;
    piece.adler = adler32(adler32(0L, Z_NULL, 0), bytes, static_cast<uInt>(size));
    return done;
}

}  // namespace

void zlibHeader(int level, uint8_t (&header)[2]) {
    // 32K window, deflate; the level's flag as zlib gives it (0 fastest .. 3
    // slowest), and the check bits that make the pair a multiple of 31.
    const int flag = level < 2 ? 0 : level < 6 ? 1 : level == 6 || level == Z_DEFAULT_COMPRESSION ? 2 : 3;
    header[0] = 0x78;
    const int unchecked = header[0] * 256 + (flag << 6);
    header[1] = static_cast<uint8_t>((flag << 6) + (31 - unchecked % 31) % 31);
}

DeflateOutcome deflateInPieces(int64_t count, const std::function<size_t(int64_t)>& bytesOf,
                               const std::function<void(int64_t, uint8_t*)>& fill, int level,
                               const std::function<bool(const DeflatedPiece&)>& emit) {
    if (count < 1) return DeflateOutcome::done;
    ThreadPool& pool = ThreadPool::current();
    // Only the memory held at once depends on the batch, never a byte.
    const int64_t batch = std::min<int64_t>(count, 4 * int64_t{pool.threadCount()});
    std::unique_ptr<Piece[]> pieces(new (std::nothrow) Piece[static_cast<size_t>(batch)]);
    if (!pieces) return DeflateOutcome::outOfMemory;
    uLong adler = adler32(0L, Z_NULL, 0);
    for (int64_t first = 0; first < count; first += batch) {
        const int64_t end = std::min(count, first + batch);
        std::atomic<bool> failed{false};
        pool.parallelFor(end - first, 1, [&](int64_t from, int64_t to) {
            for (int64_t k = from; k < to && !failed.load(std::memory_order_relaxed); ++k) {
                const int64_t i = first + k;
                const size_t size = bytesOf(i);
                std::unique_ptr<uint8_t[]> bytes = allocateArray<uint8_t>(size);
                if (!bytes) {
                    failed = true;
                    return;
                }
                fill(i, bytes.get());
                if (!deflatePiece(bytes.get(), size, i + 1 == count, level, pieces[k])) failed = true;
            }
        });
        if (failed) return DeflateOutcome::outOfMemory;
        for (int64_t i = first; i < end; ++i) {
            const Piece& piece = pieces[i - first];
            adler = i == 0 ? piece.adler : adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.bytes));
        }
        uint8_t trailer[4];
        for (int k = 0; k < 4; ++k) trailer[k] = static_cast<uint8_t>(adler >> (24 - 8 * k));
        for (int64_t i = first; i < end; ++i) {
            Piece& piece = pieces[i - first];
            const DeflatedPiece out{i, piece.deflated.get(), piece.size, i + 1 == count ? trailer : nullptr};
            if (!emit(out)) return DeflateOutcome::refused;
            piece.deflated.reset();
        }
    }
    return DeflateOutcome::done;
}
