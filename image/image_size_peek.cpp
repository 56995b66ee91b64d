#include "image/image_size_peek.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "image/codec_limits.h"
#include "image/tga_format.h"
#include "support/host_files.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The size of a regular file; 0 for anything else (a directory reads nothing).
int64_t sizeOf(FILE* file) {
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<int64_t>(info.st_size);
}

// Opens the file for a peek and notes its size; a file that cannot be opened
// reads nothing, which is known at once.
File openToPeek(const char* path, PeekedSize& size) {
    File file(openFileToRead(path));
    if (file) {
        size.fileBytes = sizeOf(file.get());
    } else {
        size.known = true;
    }
    return file;
}

}  // namespace

PeekedSize peekTgaHeader(const uint8_t* bytes, int64_t count, int64_t fileBytes) {
    PeekedSize size;
    size.fileBytes = fileBytes;
    if (count < tga::headerSize) return size;
    const TgaHeader fields = decodeTgaHeader(bytes);
    size.width = fields.width;
    size.height = fields.height;
    size.known = true;
    return size;
}

PeekedSize peekTgaSize(const char* path) {
    PeekedSize size;
    File file = openToPeek(path, size);
    if (!file) return size;
    uint8_t header[tga::headerSize];
    const size_t read = std::fread(header, 1, sizeof header, file.get());
    size = peekTgaHeader(header, static_cast<int64_t>(read), size.fileBytes);
    // A file too short for a header will not load: only its bytes are read.
    if (read < sizeof header) size.known = true;
    return size;
}

PeekedSize peekJpegSize(const char* path) {
    PeekedSize size;
    File file = openToPeek(path, size);
    if (!file) return size;
    FILE* in = file.get();
    if (std::fgetc(in) != 0xFF || std::fgetc(in) != 0xD8) {
        size.known = true;  // no JPEG: refused after reading the file
        return size;
    }
    // Markers up to the first frame header, whose lines and samples per line
    // are the picture's size.
    for (;;) {
        int c = std::fgetc(in);
        while (c == 0xFF) c = std::fgetc(in);
        if (c == EOF) return size;
        const int marker = c;
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        const int high = std::fgetc(in);
        const int low = std::fgetc(in);
        if (high == EOF || low == EOF) return size;
        const long length = (high << 8) | low;
        if (length < 2) return size;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            uint8_t fields[5];
            if (std::fread(fields, 1, sizeof fields, in) != sizeof fields) return size;
            size.height = (fields[1] << 8) | fields[2];
            size.width = (fields[3] << 8) | fields[4];
            size.known = true;
            return size;
        }
        if (std::fseek(in, length - 2, SEEK_CUR) != 0) return size;
    }
}

PeekedSize peekPngSize(const char* path) {
    PeekedSize size;
    File file = openToPeek(path, size);
    if (!file) return size;
    // The signature, then the header chunk: length, "IHDR", width and height
    // (big-endian), bit depth, colour type.
    uint8_t start[26];
    size.known = true;  // a file without a readable header is refused after reading it
    if (std::fread(start, 1, sizeof start, file.get()) != sizeof start) return size;
    if (start[0] != 0x89 || start[1] != 'P' || start[2] != 'N' || start[3] != 'G') return size;
    const auto bigEndian = [&](int at) {
        return (int64_t{start[at]} << 24) | (int64_t{start[at + 1]} << 16) | (int64_t{start[at + 2]} << 8) |
               start[at + 3];
    };
    const int64_t width = bigEndian(16);
    const int64_t height = bigEndian(20);
    // Beyond largestPeekedSide the estimate no longer grows.
    size.width = static_cast<int32_t>(std::min<int64_t>(width, largestPeekedSide.value));
    size.height = static_cast<int32_t>(std::min<int64_t>(height, largestPeekedSide.value));
    // 16-bit samples: four to a pixel while decoding, and a padded copy.
    if (start[24] == 16) size.extraBytes = int64_t{16} * size.width * size.height;
    return size;
}

int64_t tgaReachableBytes(const uint8_t* bytes, int64_t count) {
    if (count < tga::headerSize) return tga::headerSize;
    const TgaHeader header = decodeTgaHeader(bytes);
    const bool runLength = header.imageType == tga::runLengthTrueColour;
    if (!runLength && header.imageType != tga::trueColour && header.imageType != tga::grey) return tga::headerSize;
    if (header.pixelDepth != 8 && header.pixelDepth != 24 && header.pixelDepth != 32) return tga::headerSize;
    int64_t reach = tga::headerSize + static_cast<int64_t>(header.idLength);
    if (header.colourMapType == tga::colourMapPresent) {
        reach += header.colourMapLength * ((static_cast<int64_t>(header.colourMapEntryBits) + 7) / 8);
    }
    // Sides of 16 bits: at most 2^32 pixels of 5 bytes, far from overflowing.
    const int64_t pixels = static_cast<int64_t>(header.width) * header.height;
    const int64_t pixelBytes = header.pixelDepth / 8;
    return reach + pixels * (runLength ? 1 + pixelBytes : pixelBytes);
}
