#pragma once

#include <cstdint>

#include "image/image_size_peek.h"

// DDS normal maps: BC1, BC3 (also with X in alpha), BC5 unsigned and signed,
// uncompressed 24- and 32-bit RGB(A) and two 8-bit channels, under the legacy
// header or the DX10 one. The first mip level of the first face or array
// element is read, rows top first as the file stores them, into an Image of
// R, G, B (and A where the file's pixels have it), bottom row first. From two
// channels (BC5, R8G8, BC3 with X in alpha) red is X, green Y, and blue the
// rebuilt z = sqrt(max(0, 1 - x^2 - y^2)) as round((z + 1) x 127.5); signed
// values v stand for max(v / 127, -1) and are stored as round((x + 1) x 127.5).
//
// readDds (image/image_readers.h) tells in its ImageReading how the file
// was read ("read as ATI2: X and Y, z rebuilt") and, for signed values, the
// byte of an exact zero component. Nothing is allocated before the header's
// sizes, mip counts and offsets are known to fit within the file.

// The size a DDS file announces, from its header.
PeekedSize peekDdsSize(const char* path);
