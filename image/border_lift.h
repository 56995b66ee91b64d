#pragma once

#include <cstdint>

#include "image/image.h"

// Raises the depth byte at offset channel toward 255 in a band of liftborder
// pixels along all four edges; below 1 nothing changes. Lowers liftborder to
// half a side of an image smaller than twice its value, and the caller keeps
// the lowered width for the rest of the run.
void liftImageBorder(Image& image, int32_t channel, int32_t& liftborder);
