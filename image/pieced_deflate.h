#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// One zlib stream deflated in fixed pieces, each on its own, on the calling
// thread's pool: piece i is the bytes fill(i, buffer) writes, bytesOf(i) of
// them. Each piece but the last ends with a sync flush, so the pieces joined
// in order are one stream; as the pieces do not depend on the threads, the
// stream is the same on any number of them. Every piece starts without the
// ones before it to draw on, which costs a few bytes a piece.

// A piece as deflated, handed on in order. The stream is the header
// (zlibHeader), the pieces, then `end` after the last piece.
struct DeflatedPiece {
    int64_t index;
    const uint8_t* bytes;
    size_t size;
    const uint8_t* end;  // the last piece's: the Adler-32 of all bytes, 4 bytes; null for the others
};

// The stream's first two bytes for a level.
void zlibHeader(int level, uint8_t (&header)[2]);

enum class DeflateOutcome { done, outOfMemory, refused };

// A few pieces per thread are deflated at a time, then handed to emit, which
// may refuse one (refused).
DeflateOutcome deflateInPieces(int64_t count, const std::function<size_t(int64_t)>& bytesOf,
                               const std::function<void(int64_t, uint8_t*)>& fill, int level,
                               const std::function<bool(const DeflatedPiece&)>& emit);
