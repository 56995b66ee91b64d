/*
 * Turns the bytes of a DDS file into an Image, and separately peeks at a file's announced size
 * without decoding it. readDds first has the header checked into a DdsLayout, then allocates the
 * pixels and picks a path by format: compressed blocks are decoded and placed one by one,
 * uncompressed rows are copied channel by channel. Both paths spread their rows over the thread
 * pool. BC3 may need a second pass, since whether X sits in alpha can depend on the decoded
 * pixels. The decoding helpers do not check the input's length, so they may run only on a layout
 * that readDdsLayout accepted.
 */
#include "image/dds_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/block_decoding.h"
#include "image/buffer_size.h"
#include "image/codec_limits.h"
#include "image/dds_format.h"
#include "image/image_readers.h"
#include "support/allocation.h"
#include "support/host_files.h"
#include "support/thread_pool.h"

namespace {

// The byte that stands for the component value x of -1 to 1, as the depth
// conversion decodes bytes (b / 127.5 - 1).
uint8_t componentByte(double x) {
    // lround takes halves away from zero, so -1 gives 0, 0 gives 128 (from 127.5) and 1 gives 255.
    // The clamp comes before the cast, which would otherwise wrap a value just out of range.
    return static_cast<uint8_t>(std::clamp<long>(std::lround((x + 1.0) * 127.5), 0, 255));
}

// The inverse of componentByte for whole bytes. No byte gives exactly 0: 127 stands for about
// -0.0039 and 128 for about 0.0039.
double byteComponent(uint8_t value) { return value / 127.5 - 1.0; }

// The blue byte of the normal whose x and y are given: z rebuilt as the
// unit normal's, 0 where x and y are already longer than one.
uint8_t rebuiltBlue(double x, double y) { return componentByte(std::sqrt(std::max(0.0, 1.0 - x * x - y * y))); }

// Where the pixels of a decoded block go: the block at column bx, row by of
// blocks (top row first), into the image stored bottom row first, the parts
// beyond the picture's right and bottom edges left out.
template <typename Store>
void placeBlock(const Image& image, int32_t bx, int32_t by, const Store& store) {
    for (int32_t py = 0; py < blockSide; ++py) {
        const int32_t y = by * blockSide + py;
        if (y >= image.height) break;
        // Picture row 0 lands in the image's last row. The cast comes first so that the whole
        // product is computed in size_t and not in 32 bits.
        uint8_t* row = image.pixels.get() + static_cast<size_t>(image.height - 1 - y) * image.width * image.components;
        for (int32_t px = 0; px < blockSide; ++px) {
            const int32_t x = bx * blockSide + px;
            if (x >= image.width) break;
            // The store gets the destination pixel and the index of the source pixel within the
            // block, counted row by row from the block's top left.
            store(row + static_cast<size_t>(x) * image.components, py * blockSide + px);
        }
    }
}

// Pixels below which handing rows to other threads costs more than it saves.
constexpr int64_t pixelsPerThread = 64 * 1024;

// Rows of blocks (or of pixels) go to the threads of the pool in pieces: each
// writes only its own rows of the image, so the bytes are those of one thread.
template <typename Rows>
void forRowsOnThePool(int32_t rowCount, int32_t pixelsPerRow, const Rows& rows) {
    // With 4096 pixels a row, a piece is 65536 / 4096 = 16 rows. The inner max avoids a division
    // by zero, the outer one keeps a piece from being empty when a row exceeds pixelsPerThread.
    const int64_t rowsPerThread = std::max<int64_t>(1, pixelsPerThread / std::max(1, pixelsPerRow));
    ThreadPool::current().parallelFor(rowCount, rowsPerThread, [&](int64_t first, int64_t end) {
        for (int64_t row = first; row < end; ++row) rows(static_cast<int32_t>(row));
    });
}

template <typename DecodeBlock>
void forEachBlock(const Image& image, const uint8_t* data, int32_t blockBytes, const DecodeBlock& decode) {
    // Rounded up, as a partly covered block is still stored whole: a width of 5 takes 2 columns,
    // and placeBlock drops what lies beyond the edge.
    const int32_t columns = (image.width + blockSide - 1) / blockSide;
    const int32_t rows = (image.height + blockSide - 1) / blockSide;
    forRowsOnThePool(rows, image.width * blockSide, [&](int32_t by) {
        for (int32_t bx = 0; bx < columns; ++bx) {
            // Blocks lie row after row without padding. With 2 columns, the block at bx 1, by 1 is
            // number 3 and starts at byte 24 for 8-byte blocks, 48 for 16-byte ones.
            decode(bx, by, data + (static_cast<size_t>(by) * columns + bx) * blockBytes);
        }
    });
}

void decodeColourBlocks(const Image& image, const uint8_t* data, bool bc3) {
    forEachBlock(image, data, bc3 ? 16 : 8, [&](int32_t bx, int32_t by, const uint8_t* block) {
        // Local to each call, so blocks decoded at the same time on different threads share no
        // buffer.
        uint8_t rgba[4 * blockPixels];
        if (bc3) {
            decodeBc3Block(block, rgba);
        } else {
            decodeBc1Block(block, rgba);
        }
        // Copies four bytes a pixel, which relies on componentsOf giving 4 for the block formats.
        placeBlock(image, bx, by, [&](uint8_t* pixel, int32_t p) { std::memcpy(pixel, rgba + 4 * p, 4); });
    });
}

void decodeBc5Blocks(const Image& image, const uint8_t* data, bool isSigned) {
    forEachBlock(image, data, 16, [&](int32_t bx, int32_t by, const uint8_t* block) {
        if (isSigned) {
            float red[blockPixels], green[blockPixels];
            decodeSignedBc5Block(block, red, green);
            placeBlock(image, bx, by, [&](uint8_t* pixel, int32_t p) {
                pixel[0] = componentByte(red[p]);
                pixel[1] = componentByte(green[p]);
                // Blue comes from the decoded floats, not from the bytes just stored, so their
                // rounding does not carry into z.
                pixel[2] = rebuiltBlue(red[p], green[p]);
                pixel[3] = 0;
            });
        } else {
            uint8_t red[blockPixels], green[blockPixels];
            decodeBc5Block(block, red, green);
            placeBlock(image, bx, by, [&](uint8_t* pixel, int32_t p) {
                pixel[0] = red[p];
                pixel[1] = green[p];
                pixel[2] = rebuiltBlue(byteComponent(red[p]), byteComponent(green[p]));
                pixel[3] = 0;
            });
        }
    });
}

// Uncompressed rows, top row first in the file, each pixel's channels at the
// layout's bytes.
void decodeRows(const Image& image, const uint8_t* data, const DdsLayout& layout) {
    const bool twoChannels = layout.format == DdsFormat::rg8 || layout.format == DdsFormat::rg8Signed;
    // The step through the file, which may differ from the step through the image: 32-bit pixels
    // without alpha advance 4 bytes here but only 3 in the image.
    const size_t pixelBytes = twoChannels ? 2 : layout.format == DdsFormat::rgb24 ? 3 : 4;
    const size_t width = static_cast<size_t>(image.width);
    forRowsOnThePool(image.height, image.width, [&](int32_t y) {
        const uint8_t* from = data + static_cast<size_t>(y) * width * pixelBytes;
        uint8_t* to = image.pixels.get() + static_cast<size_t>(image.height - 1 - y) * width * image.components;
        for (size_t x = 0; x < width; ++x, from += pixelBytes, to += image.components) {
            if (layout.format == DdsFormat::rg8Signed) {
                // A signed byte reaches down to -128, and -128 / 127 is about -1.008, so both -128
                // and -127 stand for -1.
                const double red = std::max(static_cast<int8_t>(from[0]) / 127.0, -1.0);
                const double green = std::max(static_cast<int8_t>(from[1]) / 127.0, -1.0);
                to[0] = componentByte(red);
                to[1] = componentByte(green);
                to[2] = rebuiltBlue(red, green);
            } else if (twoChannels) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = rebuiltBlue(byteComponent(from[0]), byteComponent(from[1]));
            } else {
                // Bounding the loop by the image's components keeps an absent alpha's -1 from
                // being used as an index. For pixels stored blue first, channelByte starts 2, 1, 0
                // and swaps red and blue back.
                for (int32_t c = 0; c < image.components; ++c) to[c] = from[layout.channelByte[c]];
            }
        }
    });
}

// Whether BC3 pixels carry X in alpha and Y in green: red the same 255 or 0
// everywhere while alpha varies.
bool holdsXInAlpha(const Image& image) {
    // Needs at least one pixel and four components, as the first pixel's red and alpha are what
    // the others are compared with. A picture with constant red and constant alpha gives false and
    // stays an ordinary colour picture.
    const uint8_t* pixels = image.pixels.get();
    const size_t count = static_cast<size_t>(image.width) * image.height;
    const uint8_t red = pixels[0];
    if (red != 255 && red != 0) return false;
    bool alphaVaries = false;
    for (size_t p = 0; p < count; ++p) {
        if (pixels[4 * p] != red) return false;
        alphaVaries = alphaVaries || pixels[4 * p + 3] != pixels[3];
    }
    return alphaVaries;
}

void moveXOutOfAlpha(Image& image) {
    uint8_t* pixel = image.pixels.get();
    const size_t count = static_cast<size_t>(image.width) * image.height;
    for (size_t p = 0; p < count; ++p, pixel += 4) {
        // Alpha must be copied to red before blue is rebuilt from it, and cleared only afterwards.
        // Alpha 128 with green 128 gives red 128 and blue 255.
        pixel[0] = pixel[3];
        pixel[2] = rebuiltBlue(byteComponent(pixel[0]), byteComponent(pixel[1]));
        pixel[3] = 0;
    }
}

int32_t componentsOf(const DdsLayout& layout) {
    // A 32-bit format whose header names no alpha yields a three-component image; its spare byte
    // is skipped.
    const bool threeBytes = layout.format == DdsFormat::rgb24 ||
                            (layout.format == DdsFormat::rgba32 && layout.channelByte[3] < 0);
    return threeBytes ? 3 : 4;
}

// A null xInAlphaBy means that BC3 was kept as colour; otherwise it is the reason put in brackets,
// as in "read as DXT5 with X in alpha and Y in green (red constant at 255), z rebuilt".
std::string describeLayout(const DdsLayout& layout, const char* xInAlphaBy) {
    std::string text = std::string("read as ") + layout.formatName + (layout.extendedHeader ? " (DX10 header)" : "");
    switch (layout.format) {
        case DdsFormat::bc5:
        case DdsFormat::bc5Signed:
        case DdsFormat::rg8:
        case DdsFormat::rg8Signed:
            text += ": X and Y, z rebuilt";
            break;
        case DdsFormat::bc3:
            text += xInAlphaBy ? std::string(" with X in alpha and Y in green (") + xInAlphaBy + "), z rebuilt"
                               : std::string(": red, green and blue");
            break;
        default:
            text += ": red, green and blue";
            break;
    }
    if (layout.cubeMap) text += "; the first face of a cube map";
    if (layout.array) text += "; the first texture of an array";
    return text;
}

}  // namespace

// Every failure returns before the image is touched, so a refused file or a failed allocation
// leaves the caller's picture as it was.
Status readDds(Image& image, const uint8_t* bytes, int32_t size, ImageReading* reading) {
    if (size < 0 || (size > 0 && !bytes)) return failure(FailureKind::unexplained);
    DdsLayout layout;
    FailureReason refusal;
    if (!readDdsLayout(bytes, size, layout, &refusal)) return failure(refusal);
    const int32_t components = componentsOf(layout);
    const int32_t byteCount = checkedBufferSize(layout.width, layout.height, components);
    // The size is reported in 64 bits because the product can exceed 32: 32768 x 32768 x 4 is
    // 4294967296.
    if (byteCount < 0) return failure(FailureKind::tooLarge, int64_t{layout.width} * layout.height * components);
    std::unique_ptr<uint8_t[]> pixels = allocateArray<uint8_t>(static_cast<size_t>(byteCount));
    if (!pixels) return failure(FailureKind::outOfMemory);
    image.releasePixels();
    image.pixels = std::move(pixels);
    image.width = layout.width;
    image.height = layout.height;
    image.components = components;

    const uint8_t* data = bytes + layout.dataOffset;
    const char* xInAlphaBy = nullptr;
    switch (layout.format) {
        case DdsFormat::bc1:
        case DdsFormat::bc3:
            decodeColourBlocks(image, data, layout.format == DdsFormat::bc3);
            if (layout.format == DdsFormat::bc3) {
                // The flag settles the matter without looking at the pixels; only unflagged files
                // are scanned.
                if (layout.normalMapFlag) {
                    xInAlphaBy = "the normal-map flag";
                } else if (holdsXInAlpha(image)) {
                    // Red has to be read here, before moveXOutOfAlpha overwrites it with X.
                    xInAlphaBy = image.pixels[0] == 255 ? "red constant at 255" : "red constant at 0";
                }
                if (xInAlphaBy) moveXOutOfAlpha(image);
            }
            break;
        case DdsFormat::bc5:
        case DdsFormat::bc5Signed:
            decodeBc5Blocks(image, data, layout.format == DdsFormat::bc5Signed);
            break;
        default:
            decodeRows(image, data, layout);
            break;
    }
    if (reading) {
        reading->layout = describeLayout(layout, xInAlphaBy);
        const bool signedValues = layout.format == DdsFormat::bc5Signed || layout.format == DdsFormat::rg8Signed;
        // For signed values this is 128, the byte that 0 rounds to. Unsigned bytes have no exact
        // zero, hence -1.
        reading->exactZeroByte = signedValues ? componentByte(0.0) : -1;
    }
    return success();
}

// Reads just the magic and the legacy header, where width and height lie, so nothing is decoded.
// On each early return the fields not yet filled keep their defaults, while known is already set.
PeekedSize peekDdsSize(const char* path) {
    PeekedSize size;
    // A file without a readable header is refused after reading it.
    size.known = true;
    std::unique_ptr<FILE, int (*)(FILE*)> file(openFileToRead(path), std::fclose);
    if (!file) return size;
    uint8_t header[dds::magicSize + dds::headerSize];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) return size;
    // Taken before the magic is checked, so a file that is no DDS still reports its length. ftell
    // gives -1 on failure, which becomes 0.
    if (std::fseek(file.get(), 0, SEEK_END) == 0) size.fileBytes = std::max<long>(0, std::ftell(file.get()));
    if (std::memcmp(header, "DDS ", 4) != 0) return size;
    // Little-endian, at offsets counted from the file's first byte. Widening before the shift
    // keeps a top byte of 128 or more from turning the value negative, which would slip under the
    // min below.
    const auto word = [&](int at) {
        return int64_t{header[at]} | int64_t{header[at + 1]} << 8 | int64_t{header[at + 2]} << 16 |
               int64_t{header[at + 3]} << 24;
    };
    // Beyond largestPeekedSide the estimate no longer grows.
    size.height = static_cast<int32_t>(std::min<int64_t>(word(12), largestPeekedSide.value));
    size.width = static_cast<int32_t>(std::min<int64_t>(word(16), largestPeekedSide.value));
    return size;
}
