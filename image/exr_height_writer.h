#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "image/height_field.h"
#include "support/failure_reason.h"

// The attribute in which an EXR height file carries its range: a float, the
// height in pixels that the file's values span from 0.
constexpr const char* exrHeightRangeAttribute = "dunerise:HeightRange";

// Writes the field's heights before quantisation (field.heights) as a
// one-channel OpenEXR file: channel Y of 32-bit floats, scan lines top row
// first (increasing Y), ZIP compression, one level, the data window equal to
// the display window, and the range in exrHeightRangeAttribute. It takes the
// place of path through a file replacement, and only where path names no
// file or an earlier height file of ours (mayWriteExrHeightFileAt); any other
// file stays as it was. Returns 1 on success, 0 on failure (reason, when
// given, says why).
int writeHeightExr(const HeightField& field, const char* path, FailureReason* reason = nullptr);

// The file writeHeightExr writes, handed to write whole; 0 when it could not
// be encoded or write refused it (reason then says why, with write's own
// reason where it gave one).
int encodeHeightExr(const HeightField& field, const std::function<bool(const uint8_t*, size_t)>& write,
                    FailureReason* reason = nullptr);

// Whether count bytes from the start of a file hold a whole single-part
// OpenEXR header that carries exrHeightRangeAttribute as a float.
bool exrCarriesHeightRange(const uint8_t* bytes, size_t count);
