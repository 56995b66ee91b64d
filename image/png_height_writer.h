#pragma once

#include "image/height_field.h"
#include "support/failure_reason.h"

// The keyword of the text chunk in which a height file carries its range:
// the height its values 0 to 65535 span, in pixels, as a decimal number.
constexpr const char* heightRangeKeyword = "HeightRange";

// Writes the field as a 16-bit grey PNG, top row first, with the range in a
// text chunk, in place of path through a file replacement: the file at path
// is either as it was or the whole new picture. Returns 1 on success, 0 on
// failure (reason, when given, says why).
int writeHeightPng(const HeightField& field, const char* path, FailureReason* reason = nullptr);
