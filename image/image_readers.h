#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/codec_limits.h"
#include "image/image.h"
#include "image/image_size_peek.h"
#include "support/failure_reason.h"

// What a reader tells of how it read a file, beyond the picture.
struct ImageReading {
    // For -verbose, where the format reads in more than one way: "read as
    // ATI2: X and Y, z rebuilt" and the like; empty otherwise.
    std::string layout;
    // The byte that stands for an exact zero component where the format
    // stores one (signed values: 0 becomes 128), which -flatbytes takes
    // without a search; -1 for the others.
    int32_t exactZeroByte = -1;
    // What the decoding library had to say of the file, as it words it, one
    // line each ("Premature end of JPEG file\n"): the reader prints nothing,
    // the driver prints it to standard error where the file is read.
    std::string printed;
};

// The image file formats the tool reads, as a table with one row a format.
//
// A row names the format, the extensions that choose it, its size peek, its
// reader, the limits (image/codec_limits.h) the reader checks, what its
// alpha channel may mean, and how a height file of ours in the format is
// known (it is a result, never an input). A reader decodes a whole file held
// in memory into an Image, rows bottom first, channels R, G, B(, A); on
// failure the Image holds no picture it did not hold before and the Status
// says why. reading, when given, receives what the reader tells of how it
// read the file (ImageReading); readers of formats that read in one way leave
// it as it is.
//
// Adding a format is its reader and peek in a file of their own
// (image/<format>_reader.cpp), declared below, and one row in imageReaders
// (image/image_readers.cpp).
struct ImageReader {
    const char* name;  // "TGA"
    // Lower case, with the dot; compared without regard to case. Unused
    // slots are null.
    std::array<const char*, 3> extensions;
    // The size the file at path announces, from its first bytes.
    PeekedSize (*peek)(const char* path);
    Status (*read)(Image& image, const uint8_t* bytes, int32_t size, ImageReading* reading);
    // Every limit read holds the file to; unused slots are null.
    std::array<const CodecLimit*, 6> limits;
    // An alpha of only 0 and 255 may mark the map's holes (-holes): in a PNG
    // it is a mask; in a TGA the alpha is where depth goes.
    bool alphaMayMarkHoles;
    // Whether the file at path is a height file this program wrote; null for
    // a format it writes none in.
    bool (*isOurHeightFile)(const char* path);
};

// The rows of the table, for range-for.
struct ImageReaderRows {
    const ImageReader* first;
    const ImageReader* last;
    const ImageReader* begin() const { return first; }
    const ImageReader* end() const { return last; }
};

ImageReaderRows imageReaders();

// The reader for files with this extension (pathExtension's text, with the
// dot), or null when none reads them.
const ImageReader* findReader(const char* extension);

// Reads the file at path whole (at most largestFileBytes) and decodes it with
// reader. A file that cannot be read leaves the Image as it was.
Status loadImage(Image& image, const char* path, const ImageReader& reader, ImageReading* reading = nullptr);

// The readers, each in its own file.
Status readTga(Image& image, const uint8_t* bytes, int32_t size, ImageReading* reading = nullptr);
Status readJpeg(Image& image, const uint8_t* bytes, int32_t size, ImageReading* reading = nullptr);
Status readPng(Image& image, const uint8_t* bytes, int32_t size, ImageReading* reading = nullptr);
Status readDds(Image& image, const uint8_t* bytes, int32_t size, ImageReading* reading = nullptr);

// What readTga checks before it allocates anything, from a file's first
// bytes (its header, where size reaches that far) and its size alone: a type
// and depth it reads, a picture its buffer holds, and at least the bytes such
// a picture takes. readTga fails with the same Status; a file that passes can
// still fail in its run-length data.
Status checkTgaHeader(const uint8_t* bytes, int64_t size);
