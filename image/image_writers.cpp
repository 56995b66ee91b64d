/*
 * Picks a format from a fixed table by kind of data and extension, then writes the file through a
 * replacement. Both writeFile overloads check that the row has an encoder for their data and pass
 * it to replaceFile. There the encoder's bytes stream into the open replacement, which is
 * committed only after the encoder succeeds.
 */
#include "image/image_writers.h"

#include <cerrno>
#include <iterator>

#include "image/extension_match.h"
#include "image/height_file_mark.h"
#include "support/file_replacement.h"

namespace {

const ImageWriter writers[] = {
    {"TGA", ".tga", WrittenData::picture, encodeTga, nullptr, {&largestTgaSide, &largestPictureBytes}, nullptr},
    {"PNG", ".png", WrittenData::heights, nullptr, encodeHeightPng, {}, mayWriteHeightFileAt},
    {"EXR", ".exr", WrittenData::heights, nullptr, encodeHeightExr, {}, mayWriteExrHeightFileAt},
};

// A step of the replacement failed: what errno says (EIO where it says nothing).
Status cannotWrite() {
    Status status;
    // Reads errno as the failed step left it, so no other call may come between that step and this
    // function.
    recordSystemFailure(&status.reason, FailureKind::cannotWrite, errno);
    return status;
}

// The file the encoder makes, in place of path. The output usually replaces
// the user's own input, which must stay as it was until the new file is
// complete.
Status replaceFile(const ImageWriter& writer, const char* path, const std::function<Status(const ByteSink&)>& encode) {
    if (!path) return failure(FailureKind::unexplained);
    FileReplacement file;
    FailureReason refusal;
    if (!file.open(path, &refusal)) return failure(refusal);
    if (writer.mayReplace && !writer.mayReplace(path, &refusal)) return failure(refusal);
    const Status encoded = encode([&](const uint8_t* bytes, size_t count) {
        // Cleared so that a write failing without setting errno is not blamed on an older error.
        errno = 0;
        return file.write(bytes, count) ? success() : cannotWrite();
    });
    // A refused write also ends here, as encoders pass the sink's Status on; returning before
    // commit leaves path as it was.
    if (!encoded.ok()) return encoded;
    errno = 0;
    return file.commit() ? success() : cannotWrite();
}

}  // namespace

ImageWriterRows imageWriters() { return {std::begin(writers), std::end(writers)}; }

const ImageWriter* findWriter(WrittenData takes, const char* extension) {
    if (!extension) return nullptr;
    for (const ImageWriter& writer : writers) {
        // Both must match: ".PNG" with heights finds the PNG row, with picture it gives null.
        if (writer.takes == takes && sameExtension(writer.extension, extension)) return &writer;
    }
    return nullptr;
}

Status writeFile(const ImageWriter& writer, const Image& image, const char* path) {
    // Tested before replaceFile, so a row for heights fails without path being opened.
    if (!writer.encodePicture) return failure(FailureKind::unexplained);
    return replaceFile(writer, path, [&](const ByteSink& sink) { return writer.encodePicture(image, sink); });
}

Status writeFile(const ImageWriter& writer, const HeightField& field, const char* path) {
    if (!writer.encodeHeights) return failure(FailureKind::unexplained);
    return replaceFile(writer, path, [&](const ByteSink& sink) { return writer.encodeHeights(field, sink); });
}
