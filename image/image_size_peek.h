#pragma once

#include <cstdint>

// The size a TGA, JPEG or PNG file announces, read from its first bytes, so that
// the memory its conversion takes is known before the file is read whole.
struct PeekedSize {
    int32_t width = 0;
    int32_t height = 0;
    int64_t fileBytes = 0;
    // Memory the reading keeps beside the usual buffers (16-bit samples).
    int64_t extraBytes = 0;
    bool known = false;  // false: the header could not be read, the file may be anything
};

PeekedSize peekTgaSize(const char* path);
PeekedSize peekJpegSize(const char* path);
PeekedSize peekPngSize(const char* path);
// From the first bytes of a TGA held in memory (an archive entry's start).
PeekedSize peekTgaHeader(const uint8_t* bytes, int64_t count, int64_t fileBytes);

// How far into a TGA file the reader can look, from its header (count bytes
// of it at bytes): the header, the image ID, the colour map and the pixels it
// announces, for run-length data the most that packets of that many pixels
// can take. The header alone for a type or depth the reader refuses, or
// when fewer than a header's bytes are given.
int64_t tgaReachableBytes(const uint8_t* bytes, int64_t count);
