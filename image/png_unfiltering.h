#pragma once

#include <cstddef>
#include <cstdint>

// The rows of a PNG's inflated image data, each its filter byte and then
// rowBytes bytes, unfiltered into pixels with the last row first (the
// record's bottom-first order), on the calling thread's pool. Samples are
// bytes and a pixel is pixelBytes of them (3 or 4). Every row's filter byte
// must be a known filter (0 to 4): see knownFilters.
//
// A row depends on the row before it, and each of its bytes on the bytes
// left of it: the rows are cut into strips of columns, one a thread, each
// strip taking rows in batches a batch behind the strip on its left. The
// result is the same on any number of threads. False when the memory for
// keeping the strips in step cannot be had.
bool unfilterRows(const uint8_t* filtered, size_t rowBytes, int32_t rows, int32_t pixelBytes, uint8_t* pixels);

// Whether every row of the inflated image data starts with a filter byte
// that PNG defines.
bool knownFilters(const uint8_t* filtered, size_t rowBytes, int32_t rows);
