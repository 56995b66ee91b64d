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

// The memory converting the file takes at its peak; unknown sizes count as
// BatchRun::unknownBytes, so that they run alone. paddedToPowersOfTwo: the
// solver works on the sides padded up to powers of two (-anysize).
int64_t peakBytesFor(const PeekedSize& size, bool paddedToPowersOfTwo = false);
