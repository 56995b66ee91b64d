#pragma once

#include <cstdint>

// Every bound the readers, writers and size peeks hold files and pictures to,
// in one place, so that what a hostile file can make the tool take is read
// here. A codec's table row (image/image_readers.h, image/image_writers.h)
// names the limits it checks.
struct CodecLimit {
    const char* what;  // what is bounded, as a maintainer would say it
    int64_t value;
};

// A file is read whole into a buffer whose size is 32-bit: 2 GiB and more
// cannot be held.
inline constexpr CodecLimit largestFileBytes{"bytes of a file read whole", INT32_MAX};

// A picture's buffer is addressed with 32-bit sizes; a file announcing a
// larger one is refused from its header, before anything of that size is
// allocated.
inline constexpr CodecLimit largestPictureBytes{"bytes of a decoded picture", INT32_MAX};

// The largest square side the depth pipeline takes on; above it the buffers
// of the solver would not be addressable with 32-bit sizes.
inline constexpr CodecLimit largestDepthSide{"side of a map the depth pipeline takes", 16384};

// A TGA header holds each side in 16 bits; a larger side cannot be written.
inline constexpr CodecLimit largestTgaSide{"side of a written TGA", 0xFFFF};

// Sides a size peek reports at most: beyond them the memory estimate no
// longer grows, and its products stay far from overflowing.
inline constexpr CodecLimit largestPeekedSide{"side a size peek reports", 65535};

// What the PNG library may hold of the chunks beside the picture: a normal
// map needs none of them, and a hostile file may announce gigabytes in one.
inline constexpr CodecLimit largestPngChunkBytes{"bytes of one PNG chunk beside the picture", int64_t{16} << 20};
inline constexpr CodecLimit pngChunkCacheBytes{"bytes of PNG chunks held beside the picture", int64_t{64} << 20};

// Deflate packs at most 1032 bytes into one, so a file whose picture would
// take more than that many times its size cannot hold it.
inline constexpr CodecLimit largestDeflateRatio{"bytes one byte of deflated data stands for", 1032};
