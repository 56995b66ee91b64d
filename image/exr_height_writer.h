#pragma once

#include <cstddef>
#include <cstdint>

// The attribute in which an EXR height file carries its range: a float, the
// height in pixels that the file's values span from 0.
constexpr const char* exrHeightRangeAttribute = "dunerise:HeightRange";

// encodeHeightExr (image/image_writers.h) writes the field's heights before
// quantisation (field.heights) as a one-channel OpenEXR file: channel Y of
// 32-bit floats, scan lines top row first (increasing Y), ZIP compression,
// one level, the data window equal to the display window, and the range in
// exrHeightRangeAttribute. The blocks are deflated first (the offset table
// that precedes them needs their sizes), then the header, the table and the
// blocks go to the sink one by one; a block that does not deflate smaller is
// held as nothing and made again when it is written.

// Whether count bytes from the start of a file hold a whole single-part
// OpenEXR header that carries exrHeightRangeAttribute as a float.
bool exrCarriesHeightRange(const uint8_t* bytes, size_t count);
