// Placeholder until the TGA writer is built.
#include "image/image.h"
int Image::writeTga(const char*) const { return 0; }
