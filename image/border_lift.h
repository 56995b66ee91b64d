#pragma once

#include <cstdint>

#include "image/image.h"

// Raises the depth byte at offset channel toward 255 in a band of
// Settings::liftborder pixels along all four edges. Lowers the setting for the
// rest of the run when the image is smaller than twice its value.
void liftImageBorder(Image& image, int32_t channel);
