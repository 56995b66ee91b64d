#pragma once

#include <cstdint>

#include "image/height_field.h"
#include "image/image.h"

// Raises the depth byte at offset channel toward 255 in a band of liftborder
// pixels along all four edges; below 1 nothing changes. Lowers liftborder to
// half a side of an image smaller than twice its value, and the caller keeps
// the lowered width for the rest of the run.
void liftImageBorder(Image& image, int32_t channel, int32_t& liftborder);

// The same lift of a 16-bit height field toward 65535, over the band that
// liftImageBorder lifts in an image of its size with the same liftborder (the
// caller passes the value before that lowers it). Each lifted value is the
// byte's ramp at 16 bits, so that value / 257 stays within one of the byte.
void liftHeightBorder(HeightField& field, int32_t liftborder);
