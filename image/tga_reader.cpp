// Placeholder until the TGA reader is built.
#include "image/image.h"
int Image::loadTga(const char*) { return 0; }
int Image::readTga(const uint8_t*, int32_t) { return 0; }
