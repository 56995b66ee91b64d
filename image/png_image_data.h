#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The picture of an 8-bit colour PNG that is not interlaced (colour type 2
// or 6, the layout normal maps come in), decoded from the whole file in
// memory: the image data inflated by libdeflate, then unfiltered on every
// thread (image/png_unfiltering.h), rows bottom first. libspng's own
// decoding takes two to four times as long, its inflate and filters on one
// thread.
//
// Only image data that is whole and sound is decoded here; for anything else
// libspng reads the file, taking what it takes and saying what is wrong, so
// that what is read and what is refused stays libspng's. The chunks beside
// the image data are libspng's to judge in any case (see image/png_reader.cpp).
// One difference remains: libdeflate takes a few malformed deflate streams
// that zlib, and so libspng, refuses, none of which an encoder writes (more
// code lengths than the format defines, a repeat running past the last of
// them, a code-length code of a single symbol, the reserved distance codes);
// it reads them as the format's nearest reading, always within the picture.

// Where the image data lies: the IDAT chunks one after another from the
// first, and the bytes of their data.
struct PngImageData {
    size_t first = 0;  // the first IDAT chunk's length field
    size_t end = 0;    // just past the last IDAT chunk of the run
    int64_t chunks = 0;
    size_t bytes = 0;
};

// The run of IDAT chunks of the file (size bytes, signature included); false
// when the chunks up to its end do not lie whole in the file.
bool findImageData(const uint8_t* file, size_t size, PngImageData& data);

// The run's data decoded into pixels, width * height * pixelBytes bytes,
// when each of its chunks has its checksum right and together they hold one
// zlib stream, right to its Adler-32 and its last byte, of exactly the
// picture's rows, each with a filter PNG defines. False when not so, or when
// the memory for the inflated rows cannot be had; pixels are then undefined.
bool decodeImageData(const uint8_t* file, const PngImageData& data, uint32_t width, uint32_t height, int32_t pixelBytes,
                     uint8_t* pixels);

// A copy of the file (size bytes) with its image data replaced by that of a
// picture of one pixel, pixelBytes zero bytes, and its header saying so:
// every other chunk as it stands, in its place. Null when the file does not
// start with a header chunk whose checksum is right, or the memory cannot be
// had; standInSize is the copy's size.
std::unique_ptr<uint8_t[]> withOnePixelPicture(const uint8_t* file, size_t size, const PngImageData& data,
                                               int32_t pixelBytes, size_t& standInSize);
