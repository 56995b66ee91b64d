#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "image/height_field.h"
#include "support/failure_reason.h"

// The keyword of the text chunk in which a height file carries its range:
// the height its values 0 to 65535 span, in pixels, as a decimal number.
constexpr const char* heightRangeKeyword = "HeightRange";

// Writes the field as a 16-bit grey PNG, top row first, with the range in a
// text chunk, in place of path through a file replacement: the file at path
// is either as it was or the whole new picture. Only nothing or an earlier
// height file is replaced (mayWriteHeightFileAt). Returns 1 on success, 0 on
// failure (reason, when given, says why).
int writeHeightPng(const HeightField& field, const char* path, FailureReason* reason = nullptr);

// The file writeHeightPng writes, handed to write piece by piece; 0 when it
// could not be encoded or write refused a piece (reason then says why, with
// write's own reason where it gave one).
int encodeHeightPng(const HeightField& field, const std::function<bool(const uint8_t*, size_t)>& write,
                    FailureReason* reason = nullptr);
