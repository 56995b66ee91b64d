#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "image/codec_limits.h"
#include "image/height_field.h"
#include "image/image.h"
#include "support/failure_reason.h"

// Where an encoder hands the bytes of the file it makes, piece by piece; a
// failure stops the encoding, and the encoder passes the sink's Status on.
using ByteSink = std::function<Status(const uint8_t* bytes, size_t count)>;

// What a writer saves: an Image (the picture with its depth) or a height
// field (the depth at 16 bits).
enum class WrittenData { picture, heights };

// The file formats the tool writes, as a table with one row a format.
//
// A row names the format, the extension of the files it makes, what it
// saves, its encoder (the one of encodePicture and encodeHeights that what it
// saves asks for; the other is null), the limits (image/codec_limits.h) the
// encoder checks, and which file already at the path it may replace. An
// encoder fails without handing anything to the sink when the data cannot be
// written in its format.
//
// Adding a format is its encoder in a file of its own
// (image/<format>_writer.cpp), declared below, and one row in imageWriters
// (image/image_writers.cpp).
struct ImageWriter {
    const char* name;       // "TGA"
    const char* extension;  // lower case, with the dot
    WrittenData takes;
    Status (*encodePicture)(const Image& image, const ByteSink& sink);
    Status (*encodeHeights)(const HeightField& field, const ByteSink& sink);
    // Every limit the encoder holds the data to; unused slots are null.
    std::array<const CodecLimit*, 4> limits;
    // Whether the file at path (on a file replacement that is open there) may
    // be replaced; false with reason when not. Null: any regular file may.
    // Height files replace only nothing or an earlier height file of ours.
    bool (*mayReplace)(const char* path, FailureReason* reason);
};

struct ImageWriterRows {
    const ImageWriter* first;
    const ImageWriter* last;
    const ImageWriter* begin() const { return first; }
    const ImageWriter* end() const { return last; }
};

ImageWriterRows imageWriters();

// The writer that saves that data in files with this extension (compared
// without regard to case), or null when there is none.
const ImageWriter* findWriter(WrittenData takes, const char* extension);

// Writes the file in place of path through a file replacement: the file at
// path is either as it was or the whole new file. A writer that does not
// save what it is given, or may not replace what is at path, fails.
Status writeFile(const ImageWriter& writer, const Image& image, const char* path);
Status writeFile(const ImageWriter& writer, const HeightField& field, const char* path);

// The encoders, each in its own file.
// Uncompressed true colour, top row first, 1, 3 or 4 bytes a pixel.
Status encodeTga(const Image& image, const ByteSink& sink);
// A 16-bit grey PNG, top row first, with the range in a text chunk (see
// heightRangeKeyword, image/png_height_writer.h).
Status encodeHeightPng(const HeightField& field, const ByteSink& sink);
// A 32-bit float OpenEXR file of the heights (image/exr_height_writer.h).
Status encodeHeightExr(const HeightField& field, const ByteSink& sink);
