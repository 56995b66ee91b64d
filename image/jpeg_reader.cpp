// Placeholder until the JPEG reader is built.
#include "image/image.h"
int Image::loadJpeg(const char*) { return 0; }
int Image::readJpeg(const uint8_t*, int32_t) { return 0; }
