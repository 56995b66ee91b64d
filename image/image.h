#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The in-memory picture, one unsigned byte a channel. Rows are stored bottom
// row first with no gap between them; channels are R, G, B and then A. In a
// four-component pixel the A byte carries the depth. The readers
// (image/image_readers.h) fill it, the writers (image/image_writers.h) save it.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;  // 1, 3 or 4; 0 marks a record with nothing loaded
    // width * height * components bytes (imageBytes) while set.
    std::unique_ptr<uint8_t[]> pixels;
    // The red, green and blue samples of each pixel at 16 bits, in the order
    // of pixels, when the file held 16 bits a channel (a PNG); null otherwise.
    // The depth is decoded from them; the colour bytes are their rounding.
    // Reshaping keeps them in step with pixels; releasePixels drops them.
    std::unique_ptr<uint16_t[]> wideColour;

    Image() = default;
    ~Image() { releasePixels(); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    void releasePixels();
    void flipVertical();
};

// The byte size of the picture the fields describe, width x height x
// components; -1 when it is not one the record can hold (a negative field, or
// more than largestPictureBytes).
int32_t imageBytes(const Image& image);

// Byte of a four-component pixel that carries the depth: the A byte.
constexpr int32_t depthChannel = 3;

// Wide samples of one pixel: red, green and blue.
constexpr int32_t wideSamplesPerPixel = 3;

// The 16-bit sample that stands for the colour byte 128, with which padding
// fills wide samples as it fills bytes with 128.
constexpr uint16_t wideMiddleSample = 128 * 257;

bool isPowerOfTwo(int32_t value);

// Reshaping. Each returns true when the image was changed. When the new buffer
// cannot be allocated the image is left as it was and the result is false.
bool addAlpha(Image& image);
bool padToSquare(Image& image);
// Pads to side x side (at least the image's own sides): rows of 128 added at
// the top, columns of 128 at the right, as padToSquare does.
bool padToSquareOfSide(Image& image, int32_t side);
bool cropTo(Image& image, int32_t w, int32_t h);
