// Placeholder until the image record is built.
#include "image/image.h"
void Image::releasePixels() { pixels.reset(); }
void Image::flipVertical() {}
bool isPowerOfTwo(int32_t value) { return value >= 1 && (value & (value - 1)) == 0; }
bool addAlpha(Image&) { return false; }
bool padToSquare(Image&) { return false; }
bool cropTo(Image&, int32_t, int32_t) { return false; }
