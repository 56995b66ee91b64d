/*
 * Chooses a decoder by file extension and runs it on a file held in memory. A constant table ties
 * each format's extensions to its functions and limits; findReader returns a pointer to one of its
 * rows, which stays valid for the whole run, and loadImage calls that row's read function.
 */
#include "image/image_readers.h"

#include <iterator>

#include "image/dds_reader.h"
#include "image/extension_match.h"
#include "image/file_buffer.h"
#include "image/height_file_mark.h"

namespace {

const ImageReader readers[] = {
    {"TGA", {".tga"}, peekTgaSize, readTga, {&largestFileBytes, &largestPictureBytes}, false, nullptr},
    {"JPEG", {".jpg", ".jpeg"}, peekJpegSize, readJpeg, {&largestFileBytes, &largestPictureBytes}, false, nullptr},
    {"PNG",
     {".png"},
     peekPngSize,
     readPng,
     {&largestFileBytes, &largestPictureBytes, &largestPngChunkBytes, &pngChunkCacheBytes, &largestDeflateRatio},
     true,
     isOurHeightFile},
    {"DDS", {".dds"}, peekDdsSize, readDds, {&largestFileBytes, &largestPictureBytes}, false, nullptr},
};

}  // namespace

ImageReaderRows imageReaders() { return {std::begin(readers), std::end(readers)}; }

const ImageReader* findReader(const char* extension) {
    if (!extension) return nullptr;
    for (const ImageReader& reader : readers) {
        for (const char* own : reader.extensions) {
            // Unused extension slots are null and must be skipped before comparing.
            if (own && sameExtension(own, extension)) return &reader;
        }
    }
    return nullptr;
}

Status loadImage(Image& image, const char* path, const ImageReader& reader, ImageReading* reading) {
    FileBuffer file;
    FailureReason reason;
    if (!file.load(path, &reason)) return failure(reason);
    // The buffer is freed on return, so a reader must not leave the Image pointing into it.
    return reader.read(image, file.bytes.get(), file.size, reading);
}
