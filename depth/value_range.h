#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "depth/solver_schedule.h"

// The smallest and largest value a scan has kept.
struct ValueRange {
    float minimum;
    float maximum;
};

// The range one scan of the items [0, total) in order would keep, starting
// from `start` and replacing a bound only by a strictly smaller or larger
// value: so a NaN never enters, and of equal values the first stays. The
// items are split into at most 64 pieces of at least minimumPerPiece, which
// may be scanned on several threads; scan(first, end, range) narrows `range`
// by the items [first, end), and may leave a bound it does not need alone.
// Each piece is scanned from an empty range, and the pieces are then taken
// in order, which keeps what the one scan would.
template <class Scan>
ValueRange findValueRange(int64_t total, int64_t minimumPerPiece, ValueRange start, const Scan& scan) {
    constexpr int64_t maximumPieces = 64;
    ValueRange pieceRange[maximumPieces];
    const int64_t pieces = std::min(maximumPieces, (total + minimumPerPiece - 1) / minimumPerPiece);
    forEachRange(pieces, 1, [&](int64_t firstPiece, int64_t endPiece) {
        for (int64_t piece = firstPiece; piece < endPiece; ++piece) {
            ValueRange range{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
            scan(total * piece / pieces, total * (piece + 1) / pieces, range);
            pieceRange[piece] = range;
        }
    });
    ValueRange range = start;
    for (int64_t piece = 0; piece < pieces; ++piece) {
        if (pieceRange[piece].minimum < range.minimum) range.minimum = pieceRange[piece].minimum;
        if (pieceRange[piece].maximum > range.maximum) range.maximum = pieceRange[piece].maximum;
    }
    return range;
}
